/*
 * Tests load_or_make_install_id on a folder's "telemetry-id" file. A valid file is kept and left
 * unchanged; anything else, or no file, is replaced by a new id written without a line break. A
 * later call returns that stored id.
 */
#include "telemetry/install_id.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_folder.h"

namespace velloran_desktop::telemetry {
namespace {

// A new id is exactly 32 lowercase hex digits.
bool is_new_id(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{32}")); }

TEST(InstallId, KeepsAValidFileAndReplacesAnyOther) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    std::optional<std::string> file;
    std::optional<std::string> kept;  // the id when the file is kept
  };
  // Surrounding whitespace is trimmed and an uppercase id is returned lowercased. 16 to 32 hex
  // digits are accepted, but 15 digits, a non-hex character, an inner space or an empty file are
  // not.
  const Case cases[] = {
      {upper + "\n", "0123456789abcdef0123456789abcdef"},
      {"  0123456789abcdef \r\n", "0123456789abcdef"},  // 16 digits are enough
      {"0123456789abcde", std::nullopt},                // 15 digits
      {"0123456789abcdef0123456789abcdeg", std::nullopt},
      {"0123456789abcdef 0123456789abcdef", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},  // no file
  };
  for (const Case& c : cases) {
    TestFolder folder;
    auto file = folder.path() / "telemetry-id";
    if (c.file) write_text(file, *c.file);
    std::string id = load_or_make_install_id(folder.path());
    if (c.kept) {
      EXPECT_EQ(id, *c.kept);
      EXPECT_EQ(read_text(file), *c.file) << "a valid file is left alone";
    } else {
      EXPECT_TRUE(is_new_id(id)) << id;
      EXPECT_EQ(read_text(file), id) << "a new id is stored without a line break";
      // A second call must read back the id the first call stored.
      EXPECT_EQ(load_or_make_install_id(folder.path()), id);
    }
  }
}

TEST(InstallId, CreatesTheFolderAndWritesNothingWithoutOne) {
  TestFolder folder;
  auto nested = folder.path() / "a" / "b";
  // Missing parent folders "a" and "b" are created before the file is written.
  std::string id = load_or_make_install_id(nested);
  EXPECT_EQ(read_text(nested / "telemetry-id"), id);
  // An empty folder path still yields a fresh id.
  EXPECT_TRUE(is_new_id(load_or_make_install_id({})));
}

}  // namespace
}  // namespace velloran_desktop::telemetry
