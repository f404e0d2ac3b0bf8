// check_updates and open_update_url.
#include "desktop/main/api_base.h"
#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/main/updates.h"
#include "desktop/main/version.h"
#include "desktop/shell/url_opener.h"
#include "telemetry/thread_name.h"

namespace velloran_desktop {
namespace {

using shell::ArgType;
using shell::Mode;

Outcome check_updates() {
  auto info = updates::check(updates::manifest_url(api_base()), kVersion);
  if (!info) return platform::fail(info.error());
  return updates::to_json(*info);
}

}  // namespace

void add_update_commands(shell::CommandTable& table) {
  // A server that never answers holds the check for its whole time limit:
  // on a thread of its own it holds no pool thread from the other commands.
  table.add_deferred("check_updates", Mode::kAsync, {}, [](shell::App& app, const Json&, shell::Answer answer) {
    app.spawn_thread([answer] {
      telemetry::enter_thread("update-check");
      answer(check_updates());
    });
  });
  table.add("open_update_url", Mode::kMain, {{"url", ArgType::kText}},
            [](shell::App&, const Json& args) -> Outcome {
              const std::string& url = args["url"].get_ref<const std::string&>();
              if (url.rfind("https://", 0) != 0) {
                return platform::fail(std::string("refusing to open a non-https url"));
              }
              auto opened = shell::open_url(url);
              if (!opened) return platform::fail("could not open the browser: " + opened.error());
              return nullptr;
            });
}

}  // namespace velloran_desktop
