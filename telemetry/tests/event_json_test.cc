/*
 * Checks the two JSON forms of a telemetry event, and how queue lines, queue files and crash
 * reports are read back. A batch entry sorts its keys, while a queue line puts "e" first and keeps
 * "d", "s", "t" after it. Reading a queue line accepts any key order and rejects lines whose
 * fields have the wrong type. Batch and crash bodies surround their fields with "app",
 * "installId", "os" and "version", with every key in sorted order.
 */
#include "telemetry/event_json.h"

#include <gtest/gtest.h>

#include <limits>

#include "telemetry/crash_report.h"

namespace velloran_desktop::telemetry {
namespace {

// Non-finite durations cannot be written as JSON numbers, so both forms must turn them into null.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Event fields run name, duration, session, time; an absent optional field is left out entirely,
// not written as null.
TEST(EventJson, BatchAndQueueForms) {
  struct Case {
    Event event;
    std::string in_batch;
    std::string queue_line;
  };
  // In the second case "d" comes first in the batch form because keys are sorted, but after "e" in
  // the queue line.
  const Case cases[] = {
      {{"app_open", std::nullopt, "00ff00ff00ff00ff", 12},
       R"({"e":"app_open","s":"00ff00ff00ff00ff","t":12})",
       R"({"e":"app_open","s":"00ff00ff00ff00ff","t":12})"},
      {{"translate_run", 1234.5, "ab", 7}, R"({"d":1234.5,"e":"translate_run","s":"ab","t":7})",
       R"({"e":"translate_run","d":1234.5,"s":"ab","t":7})"},
      {{"translate_run", kInf, "ab", 7}, R"({"d":null,"e":"translate_run","s":"ab","t":7})",
       R"({"e":"translate_run","d":null,"s":"ab","t":7})"},
      {{"translate_run", kNaN, std::nullopt, std::nullopt}, R"({"d":null,"e":"translate_run"})",
       R"({"e":"translate_run","d":null})"},
      {{"old", std::nullopt, std::nullopt, std::nullopt}, R"({"e":"old"})", R"({"e":"old"})"},
  };
  for (const Case& c : cases) {
    // event_json yields a JSON value, so its dump decides key order and number form;
    // event_queue_line returns finished text.
    EXPECT_EQ(event_json(c.event).dump(), c.in_batch);
    EXPECT_EQ(event_queue_line(c.event), c.queue_line);
  }
}

// A null "d" reads as no duration and unknown keys are ignored. A missing or non-string "e", a
// negative or fractional "t", a non-string "s", a non-object, non-JSON text or an empty line all
// give no event.
TEST(EventJson, ReadsQueueLinesInAnyKeyOrder) {
  struct Case {
    std::string line;
    std::optional<Event> event;
  };
  const Case cases[] = {
      {R"({"t":5,"s":"x","d":2.5,"e":"a"})", Event{"a", 2.5, "x", 5}},
      {R"({"e":"a"})", Event{"a", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"e":"a","d":null})", Event{"a", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"e":"a","extra":[1,2]})", Event{"a", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"d":1})", std::nullopt},
      {R"({"e":1})", std::nullopt},
      {R"({"e":"a","t":-1})", std::nullopt},
      {R"({"e":"a","t":1.5})", std::nullopt},
      {R"({"e":"a","s":3})", std::nullopt},
      {R"(["e","a"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the line names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(parse_event(c.line), c.event) << c.line;
}

// Lines split on "\n", a trailing "\r" is dropped, and blank or unparsable lines are skipped. A
// final line without a newline is still read.
TEST(EventJson, QueueFileSkipsLinesThatDoNotParse) {
  auto events = parse_queue_file("not json\n\n{\"e\":\"kept\",\"t\":3}\r\n{\"e\":\"last\"}");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Event{"kept", std::nullopt, std::nullopt, 3}));
  EXPECT_EQ(events[1].e, "last");
  // A trailing newline adds no empty event.
  EXPECT_EQ(parse_queue_file("garbage\n\n{\"e\":\"only\"}\n").size(), 1u);
}

TEST(EventJson, BatchBodyHasSortedKeys) {
  std::vector<Event> events = {{"app_open", std::nullopt, "s1", 1}, {"translate_run", 2.0, "s1", 3}};
  // The "events" array sits between "app" and "installId" by sort order. A duration of 2.0 keeps
  // its ".0", so it stays a floating-point number.
  EXPECT_EQ(batch_body(events, "translate", "abcdef0123456789", "1.2.3"),
            R"({"app":"translate","events":[{"e":"app_open","s":"s1","t":1},{"d":2.0,"e":"translate_run","s":"s1","t":3}],)"
            R"("installId":"abcdef0123456789","os":"linux","version":"1.2.3"})");
}

// All four keys must be present as strings and extra keys are ignored. A missing or non-string
// "backtrace", empty or cut-off text, or an array all give no report.
TEST(CrashReportJson, ReadsTheFourKeysAndBuildsTheBody) {
  auto report = parse_crash_report(
      R"({"message":"m","location":"a.cc:1:2","thread":"main","backtrace":"0: f","unknown":1})");
  ASSERT_TRUE(report);
  EXPECT_EQ(crash_body(*report, "translate", "00aa", "1.0"),
            R"({"app":"translate","backtrace":"0: f","installId":"00aa","location":"a.cc:1:2",)"
            R"("message":"m","os":"linux","thread":"main","version":"1.0"})");
  for (const char* bad : {R"({"message":"m","location":"l","thread":"t"})",
                          R"({"message":"m","location":"l","thread":"t","backtrace":5})", "", "{", "[]"}) {
    EXPECT_FALSE(parse_crash_report(bad)) << bad;
  }
}

}  // namespace
}  // namespace velloran_desktop::telemetry
