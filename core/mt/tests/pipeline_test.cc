/*
 * Drives translate_segments_with through a ScriptedGenerator and checks the whole flow. A scan
 * delivers passthrough segments and merges texts that are equal after trimming. A sampled first
 * batch pass follows, then a greedy second pass for answers that fail validation, and a one-by-one
 * fallback when a batch errors or leaves prompts out. Recorder puts the segment and progress
 * callbacks in one ordered list, so each test pins both what is delivered and when progress is
 * reported, and stop_at lets a test end the run at a chosen progress call. The returned outcomes
 * are the finished prefix of the slots.
 */
#include "core/mt/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mt/tests/fake_detector.h"
#include "core/mt/tests/scripted_generator.h"

namespace velloran_core::mt {
namespace {

// Gives the source as English, so no run through run() consults a detector; the second half of
// DetectsTheSourceOnceFromTheSample relies on that.
const TranslateOptions kOptions{"de", {}, "en", prompt_family::Generic};

// Wraps each text as a Paragraph segment with its optional second field left empty.
std::vector<doc::Segment> segments_of(const std::vector<std::string>& texts) {
  std::vector<doc::Segment> segments;
  for (const std::string& text : texts)
    segments.push_back({text, std::nullopt, doc::SegmentKind::Paragraph});
  return segments;
}

// Records both callbacks in the order they run. Progress answers false from
// its `stop_at`-th call on (1-based; 0 never).
struct Recorder {
  struct Event {
    char what;  // 's' segment, 'p' progress
    std::size_t value;
    bool operator==(const Event&) const = default;
  };
  std::size_t stop_at = 0;
  std::vector<Event> events;
  std::vector<std::pair<std::size_t, SegOutcome>> delivered;

  // The lambda captures this, so the Recorder must outlive the run that holds the callback.
  ProgressFn progress() {
    return [this](std::size_t done) {
      events.push_back({'p', done});
      // The event is pushed before counting, so on the stop_at-th call progress_calls() already
      // equals stop_at and the answer is false.
      return stop_at == 0 || progress_calls() < stop_at;
    };
  }
  SegmentFn segment() {
    return [this](std::size_t index, const SegOutcome& outcome) {
      events.push_back({'s', index});
      delivered.emplace_back(index, outcome);
    };
  }
  std::size_t progress_calls() const {
    std::size_t n = 0;
    for (const Event& e : events) n += e.what == 'p';
    return n;
  }
  std::vector<std::size_t> progress_values() const {
    std::vector<std::size_t> values;
    for (const Event& e : events) {
      if (e.what == 'p') values.push_back(e.value);
    }
    return values;
  }
};

// Calls the overload without a detector argument; every test through here passes kOptions, whose
// source is given.
std::vector<SegOutcome> run(ScriptedGenerator& generator, const std::vector<doc::Segment>& segments,
                            Recorder& recorder, const TranslateOptions& options = kOptions) {
  return translate_segments_with(generator, options, segments, recorder.progress(),
                                 recorder.segment());
}

TEST(Pipeline, EmptyListReportsZeroOnce) {
  ScriptedGenerator generator;
  Recorder recorder;
  FakeDetector detector(Detection{"fra", 1});
  // With no source given, detection is reachable, yet an empty list leaves the detector unasked
  // and reports progress 0 once with no segment callback.
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  const auto outcomes = translate_segments_with(generator, options, {}, recorder.progress(),
                                                recorder.segment(), detector);
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{{'p', 0}}));
  EXPECT_TRUE(detector.asked.empty());  // the empty sample never passes the short-text gate
  EXPECT_TRUE(generator.batch_calls.empty());
  EXPECT_TRUE(generator.single_calls.empty());
}

TEST(Pipeline, AllPassthroughNeedsNoEngine) {
  ScriptedGenerator generator;
  Recorder recorder;
  // A list number, a bare number with blanks and a URL each come back unchanged with flag false,
  // and the single progress report of 3 follows the scan's three deliveries.
  const auto segments = segments_of({"1.", " 2 ", "https://example.com"});
  const auto outcomes = run(generator, segments, recorder);
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{
                          {"1.", false}, {" 2 ", false}, {"https://example.com", false}}));
  EXPECT_EQ(recorder.events,
            (std::vector<Recorder::Event>{{'s', 0}, {'s', 1}, {'s', 2}, {'p', 3}}));
  EXPECT_TRUE(generator.batch_calls.empty());
}

TEST(Pipeline, TextsEqualAfterTrimmingShareOnePrompt) {
  ScriptedGenerator generator;
  Recorder recorder;
  // All three trim to one text, so one prompt is sent and its answer fills three slots.
  const auto segments = segments_of({"Hello world", "  Hello world\n", "\tHello world "});
  const auto outcomes = run(generator, segments, recorder);
  ASSERT_EQ(generator.batch_calls.size(), 1u);
  ASSERT_EQ(generator.batch_calls[0].prompts.size(), 1u);
  EXPECT_EQ(text_of(generator.batch_calls[0].prompts[0]), "Hello world");
  EXPECT_EQ(outcomes, std::vector<SegOutcome>(3, {"[Hello world]", false}));
  // The scan found no passthrough, so progress 0 comes first; the group is delivered as 1, 2, then
  // 0, and one report counts all three.
  EXPECT_EQ(recorder.events,
            (std::vector<Recorder::Event>{{'p', 0}, {'s', 1}, {'s', 2}, {'s', 0}, {'p', 3}}));
}

TEST(Pipeline, FirstPassUsesSampledDecodingAndPerPromptLimits) {
  ScriptedGenerator generator;
  Recorder recorder;
  const std::string long_text(300, 'x');
  run(generator, segments_of({"Hello world", long_text}), recorder);
  ASSERT_EQ(generator.batch_calls.size(), 1u);
  const auto& call = generator.batch_calls[0];
  // Limits grow with text length, 96 for the 11-byte text and 464 for 300 bytes, while the shared
  // option stays 0.
  EXPECT_EQ(call.max_tokens, (std::vector<std::size_t>{96, 464}));
  EXPECT_EQ(call.options.max_tokens, 0u);
  EXPECT_FLOAT_EQ(call.options.temperature, 0.2f);
  EXPECT_EQ(call.options.top_k, 64);
  EXPECT_FLOAT_EQ(call.options.top_p, 0.95f);
  // These sampled settings mark pass one; SecondPassIsGreedyAndRetried checks that pass two drops
  // the temperature to 0.
  EXPECT_EQ(call.options.seed, 24301u);
}

TEST(DetectionSample, EndsWithTheSegmentThatReaches4000Bytes) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t segments_in_sample;
  };
  // Each segment is followed by a line feed; the sample ends with the segment whose bytes plus
  // separators reach 4000, not counting its own trailing line feed, or with the last segment if
  // the total stays short.
  const Case cases[] = {
      {{1999, 2000, 5}, 2},  // 1999 + 1 + 2000 = 4000 bytes without the last line feed
      {{1999, 1999, 5}, 3},  // 3999 bytes: the third segment goes in too
      {{4000, 5}, 1},
      {{10, 20}, 2},
  };
  for (const Case& c : cases) {
    std::vector<doc::Segment> segments;
    std::string expected;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      segments.push_back({std::string(c.sizes[i], static_cast<char>('a' + i)), std::nullopt,
                          doc::SegmentKind::Paragraph});
      if (i < c.segments_in_sample) expected += segments.back().text + "\n";
    }
    EXPECT_EQ(detection_sample(segments), expected) << c.sizes[0] << "," << c.sizes[1];
  }
}

TEST(Pipeline, DetectsTheSourceOnceFromTheSample) {
  ScriptedGenerator generator;
  Recorder recorder;
  FakeDetector detector(Detection{"fra", 0.9f});
  const TranslateOptions options{"de", {}, std::nullopt, prompt_family::Generic};
  const auto segments = segments_of({"Bonjour à tous", "42", "Comment allez-vous ?"});
  translate_segments_with(generator, options, segments, recorder.progress(), recorder.segment(),
                          detector);
  // The detector is asked once for the whole document, not per segment; it sees the sample without
  // its trailing line feed and with the passthrough "42" inside.
  EXPECT_EQ(detector.asked, (std::vector<std::string>{"Bonjour à tous\n42\nComment allez-vous ?"}));
  ASSERT_EQ(generator.batch_calls.size(), 1u);
  // Detected fra becomes French in the generic prompt; only the first distinct text is checked.
  EXPECT_EQ(generator.batch_calls[0].prompts[0],
            "Translate the following French sentence into German:\nBonjour à tous <de>");

  // Generator and recorder are reused; kOptions gives the source, so this detector stays unasked.
  FakeDetector unused(Detection{"fra", 0.9f});
  translate_segments_with(generator, kOptions, segments, recorder.progress(), recorder.segment(),
                          unused);
  EXPECT_TRUE(unused.asked.empty());
}

TEST(Pipeline, SecondPassIsGreedyAndRetried) {
  ScriptedGenerator generator;
  // "Bad" fails validation in pass 1; pass 2 fixes "Bad fixed" but not "Bad never".
  generator.batch_answer = [](std::size_t call, const std::string& text) -> std::string {
    // Call 0 empties every text that starts with Bad; call 1 empties only "Bad never".
    if (text.starts_with("Bad") && (call == 0 || text == "Bad never")) return "";
    return "[" + text + "]";
  };
  Recorder recorder;
  const auto segments = segments_of({"Bad never", "Good one", "Bad fixed", "Bad fixed "});
  const auto outcomes = run(generator, segments, recorder);
  // Every segment that went through pass two carries flag true, accepted or not; "Bad never" ends
  // with no text and "Bad fixed " shares the retried answer of "Bad fixed".
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{{std::nullopt, true},
                                               {"[Good one]", false},
                                               {"[Bad fixed]", true},
                                               {"[Bad fixed]", true}}));
  // Progress trace: the scan reports 0; pass one delivers Bad never (0), Good one (1) and Bad
  // fixed (still 1); pass two finishes Bad never (2), then Bad fixed with its duplicate (4).
  ASSERT_EQ(generator.batch_calls.size(), 2u);
  const auto& second = generator.batch_calls[1];
  ASSERT_EQ(second.prompts.size(), 2u);
  EXPECT_EQ(text_of(second.prompts[0]), "Bad never");
  EXPECT_EQ(text_of(second.prompts[1]), "Bad fixed");
  EXPECT_FLOAT_EQ(second.options.temperature, 0.0f);
  // Progress after every delivery, also when nothing was finished.
  EXPECT_EQ(recorder.progress_values(), (std::vector<std::size_t>{0, 0, 1, 1, 2, 4}));
  // An empty answer in pass two ends the segment; it does not lead to one-by-one translation.
  EXPECT_TRUE(generator.single_calls.empty());
}

TEST(Pipeline, SecondPassFollowsDeliveryOrder) {
  ScriptedGenerator generator;
  generator.batch_answer = [](std::size_t call, const std::string& text) -> std::string {
    // Pass one rejects every answer, so all three are retried; the order function applies to both
    // calls.
    return call == 0 ? "" : "[" + text + "]";
  };
  generator.order = [](std::size_t n) {
    std::vector<std::size_t> reversed;
    for (std::size_t i = n; i-- > 0;) reversed.push_back(i);
    return reversed;
  };
  Recorder recorder;
  run(generator, segments_of({"one two", "three four", "five six"}), recorder);
  ASSERT_EQ(generator.batch_calls.size(), 2u);
  std::vector<std::string> second;
  for (const std::string& prompt : generator.batch_calls[1].prompts)
    second.push_back(text_of(prompt));
  // Pass two lists its prompts in pass one's delivery order, reversed here, not in segment order.
  EXPECT_EQ(second, (std::vector<std::string>{"five six", "three four", "one two"}));
}

TEST(Pipeline, StopAfterTheScanReturnsLeadingPassthroughs) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<SegOutcome> expected;
  };
  // Progress stops at its first call, the one after the scan: "3" was delivered but sits behind
  // the open "Hello there" slot, so only the leading passthroughs come back, and none in the
  // second case.
  const Case cases[] = {
      {{"1", "2", "Hello there", "3"}, {{"1", false}, {"2", false}}},
      {{"Hello there", "1"}, {}},
  };
  for (const Case& c : cases) {
    ScriptedGenerator generator;
    Recorder recorder;
    recorder.stop_at = 1;
    EXPECT_EQ(run(generator, segments_of(c.texts), recorder), c.expected);
    EXPECT_TRUE(generator.batch_calls.empty());
    EXPECT_TRUE(generator.single_calls.empty());
  }
}

TEST(Pipeline, StopDuringFirstPass) {
  ScriptedGenerator generator;
  generator.order = [](std::size_t) { return std::vector<std::size_t>{2, 0, 1, 3}; };
  generator.batch_answer = [](std::size_t, const std::string& text) -> std::string {
    return text == "Text one" ? "" : "[" + text + "]";
  };
  generator.in_flight_after_stop = 1;
  Recorder recorder;
  // Progress calls: the scan reports 0, segment 2 gives 1, segment 0 gives 2 and answers stop;
  // segment 1 then arrives in flight and fails validation, adding a last 2.
  recorder.stop_at = 3;  // after the scan and two deliveries
  const auto segments = segments_of({"Text zero", "Text one", "Text two", "Text three"});
  const auto outcomes = run(generator, segments, recorder);
  // Delivered: 2, then 0 (stop), then 1 still in flight (invalid): slot 1 stays open.
  EXPECT_EQ(generator.batch_calls.at(0).delivered, (std::vector<std::size_t>{2, 0, 1}));
  // Slot 2 is finished but lies behind open slot 1, so only segment 0 is returned.
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{{"[Text zero]", false}}));
  EXPECT_EQ(generator.batch_calls.size(), 1u);  // no second pass
  EXPECT_TRUE(generator.single_calls.empty());  // no one-by-one translation of segment 3
  EXPECT_EQ(recorder.progress_values(), (std::vector<std::size_t>{0, 1, 2, 2}));
}

TEST(Pipeline, BatchFailingAtOnceFallsBackOneByOne) {
  ScriptedGenerator generator;
  // The first batch fails before any delivery, so no segment is answered by it.
  generator.fail_after = {0};
  // Single answers in call order: Alpha beta once for both copies, then Gamma delta errs once and
  // is retried.
  generator.single_answers = {"[Alpha beta]", std::nullopt, "[Gamma delta]"};
  Recorder recorder;
  const auto segments = segments_of({"Alpha beta", "7", "Gamma delta", "Alpha beta"});
  const auto outcomes = run(generator, segments, recorder);
  // The retried Gamma delta carries flag true; the duplicate Alpha beta reuses the one answer with
  // flag false.
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{{"[Alpha beta]", false},
                                               {"7", false},
                                               {"[Gamma delta]", true},
                                               {"[Alpha beta]", false}}));
  EXPECT_EQ(generator.single_calls.size(), 3u);
  // The scan delivers "7" and reports 1; the fallback then delivers each group of equal texts and
  // reports after it.
  EXPECT_EQ(recorder.events,
            (std::vector<Recorder::Event>{
                {'s', 1}, {'p', 1}, {'s', 3}, {'s', 0}, {'p', 3}, {'s', 2}, {'p', 4}}));
  // A failed first batch leads straight to the fallback, with no second batch pass.
  EXPECT_EQ(generator.batch_calls.size(), 1u);
}

TEST(Pipeline, EngineErrorAfterSomeDeliveriesEmptiesTheNextQueue) {
  ScriptedGenerator generator;
  // Deliveries: Seg zero is accepted, Seg one rejected, then the engine error hits; Seg two was
  // never delivered and goes one by one.
  generator.fail_after = {2};
  generator.batch_answer = [](std::size_t, const std::string& text) -> std::string {
    return text == "Seg one" ? "" : "[" + text + "]";
  };
  generator.single_answers = {"[Seg two]"};
  Recorder recorder;
  const auto segments = segments_of({"Seg zero", "Seg one", "Seg two"});
  const auto outcomes = run(generator, segments, recorder);
  // Segment 1 failed validation before the error and gets no second pass.
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{
                          {"[Seg zero]", false}, {std::nullopt, true}, {"[Seg two]", false}}));
  EXPECT_EQ(generator.batch_calls.size(), 1u);
  ASSERT_EQ(generator.single_calls.size(), 1u);
  EXPECT_EQ(text_of(generator.single_calls[0].prompt), "Seg two");
  // Segment 1 gets no segment callback and progress ends at 2, while its returned outcome is no
  // text with flag true.
  EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{
                                 {'p', 0}, {'s', 0}, {'p', 1}, {'p', 1}, {'s', 2}, {'p', 2}}));
}

TEST(Pipeline, PromptLeftOutOfASuccessfulBatchGoesOneByOne) {
  ScriptedGenerator generator;
  // The batch succeeds without ever delivering prompt 1 (as when the engine
  // skips a prompt that does not fit a slot).
  generator.order = [](std::size_t) { return std::vector<std::size_t>{0, 2}; };
  generator.single_answers = {"[Seg one]"};
  Recorder recorder;
  const auto outcomes = run(generator, segments_of({"Seg zero", "Seg one", "Seg two"}), recorder);
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{
                          {"[Seg zero]", false}, {"[Seg one]", false}, {"[Seg two]", false}}));
  // A prompt the successful batch never answered skips pass two and is translated one by one,
  // keeping flag false.
  EXPECT_EQ(generator.batch_calls.size(), 1u);
  ASSERT_EQ(generator.single_calls.size(), 1u);
  EXPECT_EQ(text_of(generator.single_calls[0].prompt), "Seg one");
  // The fallback runs after the batch's own deliveries, so segment 1 is delivered last.
  EXPECT_EQ(recorder.events, (std::vector<Recorder::Event>{
                                 {'p', 0}, {'s', 0}, {'p', 1}, {'s', 2}, {'p', 2}, {'s', 1}, {'p', 3}}));
}

TEST(Pipeline, SecondPassFailingFallsBackOneByOne) {
  ScriptedGenerator generator;
  // Every batch answer is empty: pass one completes with all answers rejected, and pass two fails
  // before delivering anything.
  generator.batch_answer = [](std::size_t, const std::string&) { return std::string(); };
  generator.fail_after = {ScriptedGenerator::kNever, 0};
  // translate_one's own flags: accepted at its sampled attempt, then at its retry.
  generator.single_answers = {"[Seg zero]", std::nullopt, "[Seg one]"};
  Recorder recorder;
  const auto outcomes = run(generator, segments_of({"Seg zero", "Seg one"}), recorder);
  EXPECT_EQ(outcomes,
            (std::vector<SegOutcome>{{"[Seg zero]", false}, {"[Seg one]", true}}));
  EXPECT_EQ(generator.batch_calls.size(), 2u);
  EXPECT_EQ(generator.single_calls.size(), 3u);
  // The fallback's first attempt uses pass one's sampled temperature.
  EXPECT_FLOAT_EQ(generator.single_calls[0].options.temperature, 0.2f);
  // The scan reports 0, the two rejected pass-one deliveries stay at 0, the failed pass two
  // reports nothing, and the fallback reports 1 and 2.
  EXPECT_EQ(recorder.progress_values(), (std::vector<std::size_t>{0, 0, 0, 1, 2}));
}

TEST(Pipeline, StopDuringFallbackEndsIt) {
  ScriptedGenerator generator;
  generator.fail_after = {0};
  generator.single_answers = {"[Seg zero]", "[Seg one]"};
  Recorder recorder;
  // Progress call 1 follows the scan and call 2 follows Seg zero's fallback delivery and stops, so
  // Seg one is never sent to generate.
  recorder.stop_at = 2;
  const auto outcomes = run(generator, segments_of({"Seg zero", "Seg one"}), recorder);
  EXPECT_EQ(outcomes, (std::vector<SegOutcome>{{"[Seg zero]", false}}));
  EXPECT_EQ(generator.single_calls.size(), 1u);
}

TEST(FinishedPrefix, StopsAtTheFirstOpenSlot) {
  const std::vector<std::optional<SegOutcome>> slots = {
      SegOutcome{"a", false}, SegOutcome{std::nullopt, true}, std::nullopt, SegOutcome{"d", false}};
  EXPECT_EQ(finished_prefix(slots), (std::vector<SegOutcome>{{"a", false}, {std::nullopt, true}}));
  // An open first slot gives an empty result.
  EXPECT_TRUE(finished_prefix({std::nullopt, SegOutcome{"b", false}}).empty());
}

}  // namespace
}  // namespace velloran_core::mt
