// The command table: every command by its exact name, where its body runs
// and which arguments the shell extracts, with the shell's own error texts.
#include <vector>

#include "desktop/main/tests/app_harness.h"

namespace velloran_desktop::testing {
namespace {

using shell::ArgType;
using shell::Mode;

// One row of the expected table: the command's exact name, the mode it is registered with, and its
// arguments as key and type, in the order the shell holds them.
struct Expected {
  const char* name;
  Mode mode;
  std::vector<std::pair<const char*, ArgType>> args;
};

// A bare CommandTable filled by add_commands, with no App, so only registration is checked. Each
// row must be found by its exact name and must match in mode and in every argument's key, type and
// position.
TEST(CommandTable, HoldsTheTwentyEightCommands) {
  shell::CommandTable table;
  add_commands(table);
  const std::vector<Expected> expected = {
      {"translate_files", Mode::kMain, {{"paths", ArgType::kTextList}, {"to", ArgType::kText}}},
      {"quick_translate", Mode::kMain, {{"text", ArgType::kText}, {"to", ArgType::kText}}},
      {"cancel_job", Mode::kMain, {{"id", ArgType::kU64}}},
      {"forget_job", Mode::kMain, {{"id", ArgType::kU64}}},
      {"job_preview", Mode::kMain, {{"id", ArgType::kU64}, {"from", ArgType::kSize}, {"count", ArgType::kSize}}},
      {"export_file", Mode::kMain, {{"src", ArgType::kText}, {"dest", ArgType::kText}}},
      {"dev_autodrop", Mode::kMain, {}},
      {"get_status", Mode::kMain, {}},
      {"get_settings", Mode::kMain, {}},
      {"languages", Mode::kMain, {}},
      {"model_info", Mode::kMain, {}},
      {"hardware_info", Mode::kMain, {}},
      {"download_model", Mode::kMain, {{"id", ArgType::kText}}},
      {"cancel_download", Mode::kMain, {}},
      {"remove_model", Mode::kMain, {{"id", ArgType::kText}}},
      {"cancel_cuda_download", Mode::kMain, {}},
      {"unload_engine", Mode::kMain, {}},
      {"settings_opened", Mode::kMain, {}},
      {"onboarded", Mode::kMain, {}},
      {"set_onboarded", Mode::kMain, {{"on", ArgType::kBool}}},
      {"mcp_info", Mode::kMain, {}},
      {"mcp_add_claude", Mode::kMain, {}},
      {"mcp_remove_claude", Mode::kMain, {}},
      // Taken on the main thread in arrival order; the body runs on the async pool.
      {"set_settings", Mode::kMain, {{"settings", ArgType::kObject}}},
      {"check_updates", Mode::kAsync, {}},
      {"open_update_url", Mode::kMain, {{"url", ArgType::kText}}},
      {"provider_info", Mode::kAsync, {}},
      {"download_cuda", Mode::kAsync, {}},
  };
  // Checks the count of the list itself, so a row dropped from `expected` fails here before any
  // lookup.
  ASSERT_EQ(expected.size(), 28u);
  for (const Expected& command : expected) {
    const shell::Command* found = table.find(command.name);
    // ASSERT rather than EXPECT, because `found` is dereferenced just below.
    ASSERT_NE(found, nullptr) << command.name;
    EXPECT_EQ(found->mode, command.mode) << command.name;
    // The sizes must agree before the index loop, so that `found->args[i]` is never read past its
    // end.
    ASSERT_EQ(found->args.size(), command.args.size()) << command.name;
    for (size_t i = 0; i < command.args.size(); ++i) {
      EXPECT_EQ(found->args[i].key, command.args[i].first) << command.name;
      EXPECT_EQ(found->args[i].type, command.args[i].second) << command.name;
      // download_model's argument is the only optional one, which lets the page send it with no
      // id. Every other argument of every listed command is required.
      EXPECT_EQ(found->args[i].optional, std::string(command.name) == "download_model") << command.name;
    }
  }
}

// Uses the harness's real App and set-up step, so each call goes through the shell's find and
// check_args as it does for the page.
class ArgumentTest : public AppHarness {};

// Each case comes back as "error: " plus the shell's own text. Names are matched case by case, as
// Translate_files and LANGUAGES show. A set_settings call is refused for an unknown or wrongly
// cased executionProvider, or a field of the wrong type, all before its body.
TEST_F(ArgumentTest, TheShellAnswersBeforeAnyBodyRuns) {
  // One case: the command name, its arguments as JSON text, and the exact reply expected.
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  } cases[] = {
      {"Translate_files", R"({"paths":["a.docx"],"to":"de"})", "error: Command Translate_files not found"},
      {"LANGUAGES", "{}", "error: Command LANGUAGES not found"},
      {"translate_files", R"({"paths":["a.docx"]})", "error: command translate_files missing required key to"},
      {"translate_files", R"({"to":"de"})", "error: command translate_files missing required key paths"},
      {"translate_files", R"({"paths":"a.docx","to":"de"})",
       "error: invalid args `paths` for command `translate_files`: invalid type: string \"a.docx\", expected a sequence"},
      {"translate_files", R"({"paths":["a.docx",1],"to":"de"})",
       "error: invalid args `paths` for command `translate_files`: invalid type: integer `1`, expected a string"},
      {"quick_translate", R"({"text":"hi","to":null})",
       "error: invalid args `to` for command `quick_translate`: invalid type: null, expected a string"},
      {"cancel_job", R"({"id":-1})", "error: invalid args `id` for command `cancel_job`: invalid value: integer `-1`, expected u64"},
      {"cancel_job", R"({"id":1.5})",
       "error: invalid args `id` for command `cancel_job`: invalid type: floating point `1.5`, expected u64"},
      {"job_preview", R"({"id":1,"from":0})", "error: command job_preview missing required key count"},
      {"job_preview", R"({"id":1,"from":-2,"count":1})",
       "error: invalid args `from` for command `job_preview`: invalid value: integer `-2`, expected usize"},
      {"export_file", R"({"dest":"/tmp/x"})", "error: command export_file missing required key src"},
      {"set_onboarded", R"({"on":"yes"})",
       "error: invalid args `on` for command `set_onboarded`: invalid type: string \"yes\", expected a boolean"},
      {"download_model", R"({"id":5})",
       "error: invalid args `id` for command `download_model`: invalid type: integer `5`, expected a string"},
      {"remove_model", "{}", "error: command remove_model missing required key id"},
      {"open_update_url", "{}", "error: command open_update_url missing required key url"},
      {"set_settings", "{}", "error: command set_settings missing required key settings"},
      {"set_settings", R"({"settings":[]})",
       "error: invalid args `settings` for command `set_settings`: invalid type: sequence, expected a map"},
      {"set_settings", R"({"settings":{"executionProvider":"opencl"}})",
       "error: invalid args `settings` for command `set_settings`: unknown variant `opencl`, expected one of "
       "`cpu`, `vulkan`, `cuda`, `metal`"},
      {"set_settings", R"({"settings":{"executionProvider":"CPU"}})",
       "error: invalid args `settings` for command `set_settings`: unknown variant `CPU`, expected one of "
       "`cpu`, `vulkan`, `cuda`, `metal`"},
      {"set_settings", R"({"settings":{"analytics":"no"}})",
       "error: invalid args `settings` for command `set_settings`: invalid type for analytics, expected a boolean"},
      {"set_settings", R"({"settings":{"model":3}})",
       "error: invalid args `settings` for command `set_settings`: invalid type for model, expected a string"},
  };
  // The arguments are parsed from text before the call. The streamed name and arguments tell which
  // case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(reply(c.name, shell::Json::parse(c.args)), c.reply) << c.name << " " << c.args;
  }
  // Nothing ran: no job id was taken and no settings file was written.
  EXPECT_EQ(state().next_job_id.load(), 1u);
  // The set_settings cases that fail only on a field inside the settings object are the ones this
  // file check covers: they were stopped before the body that writes settings.json.
  EXPECT_FALSE(fs::exists(config_dir() / "settings.json"));
}

}  // namespace
}  // namespace velloran_desktop::testing
