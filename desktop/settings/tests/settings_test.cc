// The settings file: what loads, what falls back to the default record, how
// it is written and where. CTest runs each test in a process of its own, so a
// test may set environment variables.
#include "desktop/settings/settings.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/own_process.h"
#include "platform/testing/temp_dir.h"

namespace velloran_desktop::settings {
namespace {

namespace fs = std::filesystem;
using platform::testing::read_file;
using platform::testing::TempDir;
using platform::testing::write_file;
using providers::Provider;

// One row of the table: the file text and the record it must load as.
struct LoadCase {
  const char* name;
  std::string text;
  std::optional<Settings> expected;  // nothing: the default record
};

// Lets gtest show a failing case by its name rather than its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

Settings with_model(std::string model) {
  Settings s;
  s.model = std::move(model);
  return s;
}

Settings with_provider(Provider p) {
  Settings s;
  s.executionProvider = p;
  return s;
}

// The first group loads as shown; every case after the comment inside the table must give nothing
// from parse and the default record from load.
const LoadCase kLoadCases[] = {
    {"AllSix",
     R"({"gpu":"off","executionProvider":"metal","model":"best","targetLang":"de","analytics":false,"checkUpdates":true})",
     Settings{"off", Provider::Metal, "best", "de", false, true}},
    {"AnyOrderAndLayout", "\r\n\t{ \"checkUpdates\" : false ,\n\"model\":\"better\"}\n\n",
     Settings{std::nullopt, std::nullopt, "better", std::nullopt, std::nullopt, false}},
    {"NullIsAbsent", R"({"model":null,"analytics":null,"executionProvider":null})", Settings{}},
    {"UnknownKeysIgnored", R"({"model":"better","extra":{"model":[1,2,{"a":null}]},"n":1e3})",
     with_model("better")},
    {"UnknownKeyTwiceIsFine", R"({"x":1,"x":2,"model":"best"})", with_model("best")},
    {"KnownKeyNestedInUnknownTwice", R"({"x":{"model":1,"model":2},"model":"best"})", with_model("best")},
    {"LowerCaseProvider", R"({"executionProvider":"vulkan"})", with_provider(Provider::Vulkan)},
    {"CudaProvider", R"({"executionProvider":"cuda"})", with_provider(Provider::Cuda)},
    {"AnyModelTextIsKept", R"({"model":"Better"})", with_model("Better")},
    {"UnicodeEscapes", R"({"targetLang":"\u00e9\ud83d\ude00"})",
     Settings{std::nullopt, std::nullopt, std::nullopt, "\xC3\xA9\xF0\x9F\x98\x80", std::nullopt, std::nullopt}},
    // Each of these discards the whole file.
    {"WrongTypeDiscardsEveryField", R"({"model":"better","analytics":"yes"})", std::nullopt},
    {"NumberForModel", R"({"model":1})", std::nullopt},
    {"CapitalisedProvider", R"({"executionProvider":"Vulkan"})", std::nullopt},
    {"UnknownProvider", R"({"executionProvider":"opencl"})", std::nullopt},
    {"ProviderNotText", R"({"executionProvider":1})", std::nullopt},
    {"KnownKeyTwice", R"({"model":"better","model":"best"})", std::nullopt},
    {"KnownKeyTwiceSameValue", R"({"analytics":false,"analytics":false})", std::nullopt},
    {"KnownKeyTwiceOnceNull", R"({"model":null,"model":"best"})", std::nullopt},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"model\":\"better\"}", std::nullopt},
    {"TrailingText", R"({"model":"better"}x)", std::nullopt},
    {"SecondValue", R"({"model":"better"} {})", std::nullopt},
    {"TrailingFormFeed", "{\"model\":\"better\"}\f", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlyWhiteSpace", " \n\t", std::nullopt},
    {"NotAnObject", R"(["model","better"])", std::nullopt},
    {"Null", "null", std::nullopt},
    {"InvalidJson", R"({"model":"better",})", std::nullopt},
    {"NotUtf8", "{\"model\":\"b\xFF\"}", std::nullopt},
    {"NotUtf8InUnknownKey", "{\"x\xC0\":1}", std::nullopt},
    {"LoneSurrogateEscape", R"({"targetLang":"\ud800"})", std::nullopt},
};

class LoadTest : public testing::TestWithParam<LoadCase> {};

// Each case is checked twice: parse on the text, then load reading the same text from a real file
// through TRANSLATE_SETTINGS_DIR.
TEST_P(LoadTest, ReadsAllOrNothing) {
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", dir.path().c_str(), 1);
  write_file(dir.path() / "settings.json", GetParam().text);
  EXPECT_EQ(parse(GetParam().text), GetParam().expected);
  EXPECT_EQ(load(), GetParam().expected.value_or(Settings{}));
}

// The case names become test names, so they must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Files, LoadTest, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return info.param.name; });

// A folder that does not exist just means no file, and the default record leaves both switches on.
TEST(Load, NoFileGivesTheDefaultRecordWithSwitchesOn) {
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", (dir.path() / "missing").c_str(), 1);
  const Settings s = load();
  EXPECT_EQ(s, Settings{});
  EXPECT_TRUE(analytics_on(s));
  EXPECT_TRUE(update_checks_on(s));
}

TEST(Load, UnreadableFileGivesTheDefaultRecord) {
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", dir.path().c_str(), 1);
  fs::create_directory(dir.path() / "settings.json");  // a folder cannot be read as a file
  EXPECT_EQ(load(), Settings{});
}

// Absent fields are written as null, never left out, so every file has all six lines.
TEST(Serialise, WritesSixKeysInOrder) {
  EXPECT_EQ(serialise(Settings{}),
            "{\n"
            "  \"gpu\": null,\n"
            "  \"executionProvider\": null,\n"
            "  \"model\": null,\n"
            "  \"targetLang\": null,\n"
            "  \"analytics\": null,\n"
            "  \"checkUpdates\": null\n"
            "}");
  // The target language shows the quote and newline escaping in the written text.
  EXPECT_EQ(serialise(Settings{"off", Provider::Vulkan, "better", "pt-BR \"q\"\n", false, true}),
            "{\n"
            "  \"gpu\": \"off\",\n"
            "  \"executionProvider\": \"vulkan\",\n"
            "  \"model\": \"better\",\n"
            "  \"targetLang\": \"pt-BR \\\"q\\\"\\n\",\n"
            "  \"analytics\": false,\n"
            "  \"checkUpdates\": true\n"
            "}");
}

TEST(Save, RoundTripsThroughTheFile) {
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", dir.path().c_str(), 1);
  // The three records are saved in turn into one file, each save replacing the last, and each must
  // come back unchanged from load.
  for (const Settings& s : {Settings{}, Settings{std::nullopt, Provider::Cpu, "best", "ja", false, true},
                            Settings{"off", Provider::Metal, "\xE2\x82\xAC", std::nullopt, true, false}}) {
    ASSERT_TRUE(save(s).ok());
    EXPECT_EQ(read_file(dir.path() / "settings.json"), serialise(s));
    EXPECT_EQ(load(), s);
  }
  // Only the settings file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// With the variable unset, file() falls back to the configuration folder that use_config_home set
// up.
TEST(Save, VariableFolderIsCreatedAndWinsOverTheConfigFolder) {
  TempDir dir;
  const fs::path config = platform::testing::use_config_home(dir.path());
  write_file(config / "settings.json", R"({"model":"best"})");
  EXPECT_EQ(file(), config / "settings.json");
  EXPECT_EQ(load(), with_model("best"));

  const fs::path chosen = dir.path() / "a" / "b";
  // The chosen folder does not exist yet; load gives the default record and save creates both
  // levels.
  setenv("TRANSLATE_SETTINGS_DIR", chosen.c_str(), 1);
  EXPECT_EQ(file(), chosen / "settings.json");
  EXPECT_EQ(load(), Settings{});
  ASSERT_TRUE(save(with_model("better")).ok());
  EXPECT_EQ(load(), with_model("better"));
  // Saving to the variable's folder leaves the configuration folder's file untouched.
  EXPECT_EQ(read_file(config / "settings.json"), R"({"model":"best"})");
}

TEST(Save, EmptyVariableMeansTheWorkingFolder) {
  setenv("TRANSLATE_SETTINGS_DIR", "", 1);
  EXPECT_EQ(file(), fs::path("settings.json"));
}

// With these three variables unset, no configuration folder can be resolved, so file() gives
// nothing.
TEST(Save, NoConfigFolderIsAnError) {
  unsetenv("TRANSLATE_SETTINGS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(file());
  EXPECT_EQ(load(), Settings{});
  auto saved = save(Settings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "cannot resolve the app config directory");
}

// The numbers start at 0 with the first save of a process, whatever the
// other tests saved before.
TEST(Save, TemporaryNamesCountUpFromZero) {
  if (platform::testing::ran_in_own_process()) return;
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", dir.path().c_str(), 1);
  // A folder in the way of the first temporary name fails the first save and
  // leaves the old file alone; the second save takes the next number.
  write_file(dir.path() / "settings.json", "old");
  const std::string pid = std::to_string(::getpid());
  // A folder at the name of the first temporary file, number 0, makes the first save fail.
  fs::create_directory(dir.path() / ("settings.tmp-" + pid + "-0"));
  auto first = save(with_model("best"));
  ASSERT_FALSE(first.ok());
  // The error text is the operating system's own message.
  EXPECT_EQ(first.error(), "Is a directory");
  EXPECT_EQ(read_file(dir.path() / "settings.json"), "old");
  // The second save uses number 1 and succeeds; the third uses 2, which this folder blocks.
  fs::create_directory(dir.path() / ("settings.tmp-" + pid + "-2"));
  EXPECT_TRUE(save(with_model("best")).ok());
  EXPECT_FALSE(save(with_model("good")).ok());
  // The successful save's temporary file was renamed over settings.json, so nothing is left under
  // number 1.
  EXPECT_FALSE(fs::exists(dir.path() / ("settings.tmp-" + pid + "-1")));
  // The failed third save leaves the record from the second in place.
  EXPECT_EQ(load(), with_model("best"));
}

TEST(Save, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  setenv("TRANSLATE_SETTINGS_DIR", dir.path().c_str(), 1);
  // A non-empty folder named settings.json cannot be replaced by a file.
  write_file(dir.path() / "settings.json" / "inside", "x");
  auto saved = save(Settings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");
  // Only the settings.json folder remains, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Save, FolderThatCannotBeCreatedIsAnError) {
  TempDir dir;
  // A plain file in the path means the folder below it cannot be created, and save reports the
  // system's reason.
  write_file(dir.path() / "file", "x");
  setenv("TRANSLATE_SETTINGS_DIR", (dir.path() / "file" / "sub").c_str(), 1);
  auto saved = save(Settings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory");
}

}  // namespace
}  // namespace velloran_desktop::settings
