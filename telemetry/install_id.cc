/*
 * Reuses a well-formed stored id, and replaces an unreadable or unusable file with a fresh id.
 */
#include "telemetry/install_id.h"

#include <cctype>

#include "platform/text.h"
#include "telemetry/files.h"
#include "telemetry/random_hex.h"

namespace velloran_desktop::telemetry {

namespace {

std::optional<std::string> stored_id(std::string_view text) {
  std::string id(platform::trim(text));
  // For example, " 0123456789ABCDEF\n" trims to 16 digits and gives "0123456789abcdef". Fewer than
  // 16 digits, or any non-hex character, rejects the file.
  if (id.size() < 16) return std::nullopt;
  for (char& c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return id;
}

}  // namespace

std::string load_or_make_install_id(const std::filesystem::path& folder) {
  if (folder.empty()) return random_hex(16);
  std::filesystem::path file = folder / "telemetry-id";
  if (auto text = read_file(file)) {
    if (auto id = stored_id(*text)) return *id;
  }
  std::string id = random_hex(16);
  // The write's result is not checked; the new id is returned for this run either way.
  write_file_atomically(file, id);
  return id;
}

}  // namespace velloran_desktop::telemetry
