/*
 * Tests scrub, which replaces the user's folders and name in text with "~", and cut_length, which
 * shortens text without splitting a UTF-8 character. Each scrub case runs inside an Environment
 * that sets only the four variables scrub reads and restores them afterwards.
 */
#include "telemetry/scrub.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace velloran_desktop::telemetry {
namespace {

// Sets the four variables for one case and puts the old values back.
class Environment {
 public:
  // Every one of the four names is saved and then set or unset. A name absent from the map or
  // mapped to nullopt is unset, so no case sees the runner's own values.
  explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const char* name : {"USERPROFILE", "HOME", "USERNAME", "USER"}) {
      const char* old = getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      auto wanted = values.find(name);
      if (wanted != values.end() && wanted->second) {
        setenv(name, wanted->second->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Restores each variable to its saved value, or unsets it if it had none.
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Folder values need at least four bytes and names at least three, and every occurrence is
// replaced. Names are replaced only as whole components between slashes or backslashes. Folders go
// before names and USERPROFILE before HOME, so the longer match wins. USERPROFILE is also matched
// in its forward-slash form, and values that are not valid UTF-8 are skipped.
TEST(Scrub, ReplacesFoldersBeforeNamesInOrder) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string text;
    std::string scrubbed;
  };
  const Case cases[] = {
      {"four-byte home", {{"HOME", "/tmp"}}, "/tmp/x", "~/x"},
      {"home that is too short", {{"HOME", "/t"}}, "/t/x", "/t/x"},
      {"three-byte home is too short", {{"HOME", "/ab"}}, "/ab/x", "/ab/x"},
      {"every occurrence", {{"HOME", "/home/ann"}}, "/home/ann/a and /home/ann/b", "~/a and ~/b"},
      {"name between slashes", {{"USER", "bob"}}, "/srv/bob/x /srv/bobby/x bob", "/srv/~/x /srv/bobby/x bob"},
      {"two-letter name is too short", {{"USER", "al"}}, "/srv/al/x", "/srv/al/x"},
      {"name between backslashes", {{"USERNAME", "bob"}}, "C:\\Users\\bob\\x", "C:\\Users\\~\\x"},
      {"folder before name", {{"HOME", "/home/bob"}, {"USER", "bob"}}, "/home/bob/docs/a.docx", "~/docs/a.docx"},
      {"profile with backslashes and its slash form",
       {{"USERPROFILE", "C:\\Users\\eve"}},
       "C:\\Users\\eve\\a C:/Users/eve/b",
       "~\\a ~/b"},
      {"profile before home",
       {{"USERPROFILE", "/home/eve/profile"}, {"HOME", "/home/eve"}},
       "/home/eve/profile/a /home/eve/b",
       "~/a ~/b"},
      {"adjacent name components", {{"USER", "bob"}}, "/bob/bob/", "/~/bob/"},
      {"invalid UTF-8 value is skipped", {{"HOME", "/home/\xff\xfe"}}, "/home/\xff\xfe/x", "/home/\xff\xfe/x"},
      {"nothing set", {}, "/home/ann/x", "/home/ann/x"},
  };
  for (const Case& c : cases) {
    // Scoped to one iteration, so each case starts from the runner's environment restored.
    Environment env(c.env);
    EXPECT_EQ(scrub(c.text), c.scrubbed) << c.what;
  }
}

// cut_length returns the longest prefix within the limit that ends on a character boundary.
TEST(Scrub, CutsAtCharacterBoundaries) {
  const std::string two_byte = "\xc3\xa9";            // é
  const std::string four_byte = "\xf0\x9f\x98\x80";   // 😀
  struct Case {
    std::string text;
    std::size_t limit;
    std::size_t length;
  };
  // For example, 1999 "a" plus "é" is 2001 bytes; a cut at 2000 falls inside "é", so 1999 is
  // returned. 7996 "a", a 4-byte emoji and "b" make 8001 bytes; 8000 ends right after the emoji,
  // so it stands.
  const Case cases[] = {
      {std::string(1999, 'a') + two_byte, 2000, 1999},          // 2001 bytes, byte 2000 inside é
      {std::string(1998, 'a') + two_byte, 2000, 2000},          // exactly 2000 bytes
      {std::string(2001, 'a'), 2000, 2000},
      {std::string(7998, 'a') + four_byte, 8000, 7998},         // the backtrace limit
      {std::string(7996, 'a') + four_byte + "b", 8000, 8000},
      {"short", 8000, 5},
      {"", 2000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_length(c.text, c.limit), c.length) << c.text.size() << " bytes, limit " << c.limit;
  }
}

}  // namespace
}  // namespace velloran_desktop::telemetry
