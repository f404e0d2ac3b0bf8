/*
 * Tests command argument checking, the command table's lookup, and how Outcome replies serialize.
 * One command, typed, declares an argument of each kind, with name the only optional one. Each
 * case changes one key of a valid argument object and expects either acceptance or the exact error
 * text for the first failing argument in declared order.
 */
#include "desktop/shell/commands.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// Returns a copy of the registered command, so it outlives the local table.
Command typed_command() {
  CommandTable table;
  table.add("typed", Mode::kMain,
            {{"id", ArgType::kU64},
             {"paths", ArgType::kTextList},
             {"on", ArgType::kBool},
             {"count", ArgType::kSize},
             {"settings", ArgType::kObject},
             {"name", ArgType::kText, true}},
            [](App&, const Json&) { return nullptr; });
  return *table.find("typed");
}

Json valid_args() {
  // Satisfies every required key. name is left out, which its optional flag allows.
  return {{"id", 7}, {"paths", {"a.docx", "b.srt"}}, {"on", true}, {"count", 0}, {"settings", Json::object()}};
}

struct ArgCase {
  const char* what;
  const char* key;  // changed in valid_args(); null: the whole object below
  Json value;
  std::string error;  // empty: accepted
};

TEST(CheckArgs, ReportsTheFirstFailingArgumentWithTheShellsTexts) {
  // An unknown key is ignored, null passes for the optional name, and UINT64_MAX is still a valid
  // u64. -1 fails as an invalid value, 1.5 as an invalid type.
  const ArgCase cases[] = {
      {"valid", "name", "x", ""},
      {"optional null", "name", nullptr, ""},
      {"unknown extra key", "extra", 1, ""},
      {"largest job id", "id", Json(UINT64_MAX), ""},
      {"negative id", "id", -1, "invalid args `id` for command `typed`: invalid value: integer `-1`, expected u64"},
      {"fractional id", "id", 1.5,
       "invalid args `id` for command `typed`: invalid type: floating point `1.5`, expected u64"},
      {"id as text", "id", "7", "invalid args `id` for command `typed`: invalid type: string \"7\", expected u64"},
      {"id null", "id", nullptr, "invalid args `id` for command `typed`: invalid type: null, expected u64"},
      {"paths not a list", "paths", "a.docx",
       "invalid args `paths` for command `typed`: invalid type: string \"a.docx\", expected a sequence"},
      {"path not text", "paths", Json::array({"a", 2}),
       "invalid args `paths` for command `typed`: invalid type: integer `2`, expected a string"},
      {"bool as number", "on", 1, "invalid args `on` for command `typed`: invalid type: integer `1`, expected a boolean"},
      {"negative count", "count", -3,
       "invalid args `count` for command `typed`: invalid value: integer `-3`, expected usize"},
      {"settings not an object", "settings", Json::array(),
       "invalid args `settings` for command `typed`: invalid type: sequence, expected a map"},
      {"optional of wrong type", "name", 5,
       "invalid args `name` for command `typed`: invalid type: integer `5`, expected a string"},
  };
  const Command command = typed_command();
  for (const ArgCase& c : cases) {
    Json args = valid_args();
    // operator[] adds the key when absent, so the extra and name cases insert rather than replace.
    args[c.key] = c.value;
    auto error = check_args(command, args);
    EXPECT_EQ(error.value_or(""), c.error) << c.what;
  }
}

TEST(CheckArgs, MissingKeysAndTheirOrder) {
  const Command command = typed_command();
  EXPECT_EQ(check_args(command, Json::object()).value_or(""), "command typed missing required key id");
  // No argument object at all counts as an empty one.
  EXPECT_EQ(check_args(command, nullptr).value_or(""), "command typed missing required key id");

  // With only on removed, id and paths still pass, so on is the first failure.
  Json args = valid_args();
  args.erase("on");
  EXPECT_EQ(check_args(command, args).value_or(""), "command typed missing required key on");

  // Declared order decides which failure is reported.
  args = valid_args();
  // count has the wrong type and paths is missing. paths is declared first, so its missing-key
  // text wins.
  args["count"] = "x";
  args.erase("paths");
  EXPECT_EQ(check_args(command, args).value_or(""), "command typed missing required key paths");
}

TEST(CommandTable, FindsNamesExactlyAndKeepsTheFirst) {
  CommandTable table;
  EXPECT_TRUE(table.add("get_status", Mode::kMain, {}, [](App&, const Json&) { return Json(1); }));
  // A second add under the same name returns false and leaves the first, in Mode::kMain, in place.
  EXPECT_FALSE(table.add("get_status", Mode::kAsync, {}, [](App&, const Json&) { return Json(2); }));
  ASSERT_NE(table.find("get_status"), nullptr);
  EXPECT_EQ(table.find("get_status")->mode, Mode::kMain);
  // Lookup is exact: a change of case or a trailing space finds nothing.
  EXPECT_EQ(table.find("Get_Status"), nullptr);
  EXPECT_EQ(table.find("get_status "), nullptr);
  EXPECT_EQ(command_not_found("Get_Status"), "Command Get_Status not found");
}

TEST(Outcome, RepliesAreCompactJsonOrErrorTexts) {
  EXPECT_EQ(Outcome(nullptr).json(), "null");
  // A plain Json object serializes compactly with keys sorted, while ordered_json keeps insertion
  // order.
  EXPECT_EQ(Outcome(Json{{"path", "a b"}, {"id", 1}}).json(), R"({"id":1,"path":"a b"})");
  nlohmann::ordered_json declared;
  declared["path"] = "x";
  declared["id"] = 2;
  EXPECT_EQ(Outcome(declared).json(), R"({"path":"x","id":2})");
  // A file name that is not UTF-8 is replaced, never a failed reply.
  EXPECT_EQ(Outcome(Json(std::string("a\xff"))).json(), "\"a\xEF\xBF\xBD\"");

  Outcome failed = platform::fail("NO_MODEL");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "NO_MODEL");
}

}  // namespace
}  // namespace shell
