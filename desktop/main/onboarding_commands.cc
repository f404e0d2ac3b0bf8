// onboarded, set_onboarded, mcp_info, mcp_add_claude and mcp_remove_claude.
#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/mcp_setup/mcp_setup.h"
#include "desktop/onboarding/onboarding.h"

namespace velloran_desktop {
namespace {

using shell::ArgType;
using shell::Mode;

// Turns a void result into a command outcome: the error text becomes a failure, and success
// answers with a null JSON value.
Outcome done(const platform::Result<void, std::string>& result) {
  if (!result) return platform::fail(result.error());
  return nullptr;
}

}  // namespace

// All five commands run in main mode. set_onboarded declares "on" as a boolean, so its handler can
// read it with get<bool>. mcp_info and mcp_add_claude both work from this program's executable
// path.
void add_onboarding_commands(shell::CommandTable& table) {
  table.add("onboarded", Mode::kMain, {}, [](shell::App&, const Json&) -> Outcome {
    return Json(onboarding::onboarded());
  });
  table.add("set_onboarded", Mode::kMain, {{"on", ArgType::kBool}}, [](shell::App&, const Json& args) {
    return done(onboarding::set_onboarded(args["on"].get<bool>()));
  });
  table.add("mcp_info", Mode::kMain, {}, [](shell::App&, const Json&) -> Outcome {
    return mcp_setup::to_json(mcp_setup::info(mcp_setup::exe_path()));
  });
  table.add("mcp_add_claude", Mode::kMain, {}, [](shell::App&, const Json&) {
    return done(mcp_setup::add_to_claude(mcp_setup::exe_path()));
  });
  table.add("mcp_remove_claude", Mode::kMain, {}, [](shell::App&, const Json&) {
    return done(mcp_setup::remove_from_claude());
  });
}

}  // namespace velloran_desktop
