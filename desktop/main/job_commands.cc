// translate_files, quick_translate, cancel_job, forget_job, job_preview,
// export_file and dev_autodrop.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/main/command_support.h"
#include "desktop/main/commands.h"
#include "desktop/main/job_commands.h"
#include "desktop/main/job_preview.h"
#include "desktop/models/catalogue.h"
#include "platform/platform.h"
#include "platform/replace_file.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_desktop {
namespace {

using shell::ArgType;
using shell::Mode;

// The extensions translate_files accepts, compared against file_extension's result, so "md" and
// "markdown" each need their own entry.
constexpr std::array<std::string_view, 6> kSupported = {"docx", "srt", "vtt", "txt", "md", "markdown"};
// The quick box's ceiling, counted with platform::count_chars on the trimmed text, not in bytes.
constexpr std::size_t kQuickLimit = 6000;

// Copies the chosen model under the settings lock and releases the lock before models::usable
// runs; a null result is what the commands report as NO_MODEL.
const models::ModelSpec* usable_model(AppState& state) {
  std::optional<std::string> model;
  {
    std::lock_guard lock(state.settings.mutex);
    model = state.settings.value.model;
  }
  return models::usable(model);
}

// Every path's extension is checked before any job is sent, so one unsupported file rejects the
// whole batch with nothing queued. If a send fails partway, its error is returned while the files
// sent before it stay queued.
Outcome translate_files(shell::App&, AppState& state, const Json& args) {
  const Json& paths = args["paths"];
  std::string to = args["to"].get<std::string>();
  if (paths.empty()) return platform::fail(std::string("no files given"));
  for (const Json& path : paths) {
    std::string extension = file_extension(path.get<std::string>());
    if (std::find(kSupported.begin(), kSupported.end(), extension) == kSupported.end()) {
      return platform::fail("unsupported file type: ." + extension);
    }
  }
  if (usable_model(state) == nullptr) return platform::fail(std::string("NO_MODEL"));

  // ordered_json keeps "id" before "path" in each entry, one entry per path in the order given.
  nlohmann::ordered_json reply = nlohmann::ordered_json::array();
  for (const Json& path : paths) {
    std::uint64_t id = state.next_job_id.fetch_add(1);
    auto sent = state.worker.send(worker::FileCmd{id, path.get<std::string>(), to});
    if (!sent) return platform::fail(sent.error());
    reply.push_back({{"id", id}, {"path", path.get<std::string>()}});
  }
  return reply;
}

Outcome quick_translate(shell::App&, AppState& state, const Json& args) {
  // Trimming first makes whitespace-only input count as empty, and only the trimmed text is
  // measured and sent.
  std::string_view text = platform::trim(args["text"].get_ref<const std::string&>());
  if (text.empty()) return platform::fail(std::string("nothing to translate"));
  if (platform::count_chars(text) > kQuickLimit) {
    return platform::fail(std::string("that's too much text for the quick box \u2014 drop it in as a file instead"));
  }
  if (usable_model(state) == nullptr) return platform::fail(std::string("NO_MODEL"));
  state.telemetry.track("quick_translate");
  // The id is drawn only after every check has passed, so rejected requests use up no ids.
  std::uint64_t id = state.next_job_id.fetch_add(1);
  auto sent = state.worker.send(worker::QuickCmd{id, std::string(text), args["to"].get<std::string>()});
  if (!sent) return platform::fail(sent.error());
  return Json(id);
}

Outcome cancel_job(shell::App&, AppState& state, const Json& args) {
  state.worker.cancel_job(args["id"].get<std::uint64_t>());
  return nullptr;
}

Outcome forget_job(shell::App&, AppState& state, const Json& args) {
  state.worker.forget_job(args["id"].get<std::uint64_t>());
  return nullptr;
}

// The id, start and count go unchanged to worker::job_preview, which clamps the range; its error
// becomes the command's failure.
Outcome job_preview(shell::App&, AppState& state, const Json& args) {
  auto page = worker::job_preview(*state.worker.live, args["id"].get<std::uint64_t>(),
                                  args["from"].get<std::uint64_t>(), args["count"].get<std::uint64_t>());
  if (!page) return platform::fail(page.error());
  return worker::to_json(*page);
}

Outcome export_file(shell::App&, AppState& state, const Json& args) {
  state.telemetry.track("export_doc");
  const std::string& dest = args["dest"].get_ref<const std::string&>();
  auto copied = platform::copy_replacing(args["src"].get<std::string>(), dest);
  if (!copied) return platform::fail("could not write " + dest + ": " + copied.error().message());
  return nullptr;
}

}  // namespace

// Example: "dir/a.DOCX/./" loses its trailing "/", then "/.", then "/" again, leaving the name
// "a.DOCX" and the extension "docx". "archive.tar.gz" gives "gz"; ".docx", "..", "." and "" give
// an empty string.
std::string file_extension(std::string_view path) {
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (!path.ends_with("/.")) break;
    path.remove_suffix(2);
  }
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || name == ".") return "";
  std::size_t dot = name.rfind('.');
  // dot == 0 means the name only starts with a dot, as in ".docx", which counts as having no
  // extension.
  if (dot == std::string_view::npos || dot == 0) return "";
  // ASCII letters only, as the document reader takes it: every file accepted here opens.
  return platform::ascii_lower(platform::to_utf8_lossy(name.substr(dot + 1)));
}

std::vector<std::string> autodrop_paths() {
  std::vector<std::string> paths;
  auto value = platform::env("TRANSLATE_AUTODROP");
  // An unset or non-UTF-8 variable yields an empty list rather than an error.
  if (!value || !platform::is_valid_utf8(*value)) return paths;
  std::string_view rest = *value;
  for (;;) {
    std::size_t semicolon = rest.find(';');
    // Example: "a.srt; ;b.txt;" gives "a.srt" and "b.txt"; the blank middle piece and the empty
    // one after the final ";" are dropped.
    std::string_view piece = platform::trim(rest.substr(0, semicolon));
    if (!piece.empty()) paths.emplace_back(piece);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return paths;
}

// Each command is registered for Mode::kMain with its argument names and types; with_state wraps
// the handlers that need AppState, while dev_autodrop takes a plain lambda.
void add_job_commands(shell::CommandTable& table) {
  table.add("translate_files", Mode::kMain, {{"paths", ArgType::kTextList}, {"to", ArgType::kText}},
            with_state("translate_files", translate_files));
  table.add("quick_translate", Mode::kMain, {{"text", ArgType::kText}, {"to", ArgType::kText}},
            with_state("quick_translate", quick_translate));
  table.add("cancel_job", Mode::kMain, {{"id", ArgType::kU64}}, with_state("cancel_job", cancel_job));
  table.add("forget_job", Mode::kMain, {{"id", ArgType::kU64}}, with_state("forget_job", forget_job));
  table.add("job_preview", Mode::kMain,
            {{"id", ArgType::kU64}, {"from", ArgType::kSize}, {"count", ArgType::kSize}},
            with_state("job_preview", job_preview));
  table.add("export_file", Mode::kMain, {{"src", ArgType::kText}, {"dest", ArgType::kText}},
            with_state("export_file", export_file));
  table.add("dev_autodrop", Mode::kMain, {}, [](shell::App&, const Json&) -> Outcome {
    return Json(autodrop_paths());
  });
}

}  // namespace velloran_desktop
