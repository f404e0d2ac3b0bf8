/*
 * Derives the names a file job uses: its output file name, its per-job folder and a display name.
 * Both name functions share `last_component`, so a path with no final name falls back to
 * "document".
 */
#include "desktop/worker/output_name.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace velloran_desktop::worker {
namespace {

// The last component, or nothing for a path without one ("", "dir/", "..").
std::optional<std::filesystem::path> last_component(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  // "dir/" has an empty filename, and "." and ".." name no file.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace

std::string output_file_name(const std::filesystem::path& document, std::string_view to) {
  std::string stem = "document";
  std::string ext = "txt";
  if (auto name = last_component(document)) {
    stem = platform::path_to_text(name->stem());
    if (name->has_extension()) {
      // `extension()` includes the leading dot, which `substr(1)` drops. A dot-file such as
      // ".bashrc" has no extension in `std::filesystem`, giving ".bashrc.de.txt".
      ext = platform::ascii_lower(platform::path_to_text(name->extension()).substr(1));
    }
  }
  return stem + "." + std::string(to) + "." + ext;
}

std::optional<std::string> check_target_code(std::string_view to) {
  // Only '/' and NUL are rejected; any other code is accepted as sent.
  if (to.find('/') == std::string_view::npos && to.find('\0') == std::string_view::npos) {
    return std::nullopt;
  }
  return "invalid target language code: it contains a path separator or a NUL byte";
}

std::filesystem::path job_output_dir(const std::filesystem::path& config_dir, std::uint64_t id) {
  return config_dir / "output" / ("job-" + std::to_string(id));
}

std::string document_name(const std::filesystem::path& document) {
  auto name = last_component(document);
  return name ? platform::path_to_text(*name) : "document";
}

}  // namespace velloran_desktop::worker
