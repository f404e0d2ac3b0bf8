/*
 * Translates a document's segments through a Generator and returns one outcome per segment, in
 * segment order. Run holds the state of one call: a slot per segment, the later repeats of each
 * first text, a count of finished segments, and a stop flag. run() fixes the source language once,
 * scan() finishes passthrough texts and queues one segment per distinct trimmed text, and
 * run_pass() sends the queue as one batch, with a second greedy pass for answers that failed
 * validation. finish() hands each final outcome to the repeats and then to the first segment. The
 * free functions wrap Run, adapting a Session through SessionGenerator.
 */
#include "core/mt/pipeline.h"

#include <map>
#include <string_view>

#include "core/mt/checks.h"
#include "core/mt/prompt.h"
#include "platform/text.h"

namespace velloran_core::mt {
namespace {

// detection_sample stops after the segment that brings the sample to this many bytes.
constexpr std::size_t kSampleBytes = 4000;

// The working state of one run.
class Run {
 public:
  // The callbacks, the detector and the generator are held by reference, so they must outlive the
  // Run. slots_ and duplicates_ get one entry per segment, so both are indexed by segment index.
  Run(Generator& generator, const TranslateOptions& options, std::span<const doc::Segment> segments,
      const ProgressFn& progress, const SegmentFn& on_segment, const LanguageDetector& detector)
      : generator_(generator),
        options_(options),
        segments_(segments),
        progress_(progress),
        on_segment_(on_segment),
        detector_(detector),
        slots_(segments.size()),
        duplicates_(segments.size()) {}

  // A segment ends up delivered once, by scan() or by finish(); the two passes and the one-by-one
  // fallback only decide which outcome that is.
  std::vector<SegOutcome> run() {
    if (!options_.source) {
      // The source is detected once from a sample of the whole document, so every prompt of the
      // run names the same source. options_ is a copy, so the caller's options stay unset.
      options_.source = options_.source_for(detection_sample(segments_), detector_);
    }
    std::vector<std::size_t> queue = scan();
    // Progress is reported once after the passthroughs, so a stop here returns only the leading
    // passthrough outcomes.
    if (!report_progress()) return finished_prefix(slots_);
    // Pass 1 runs on every queued text; pass 2 runs only on the texts that pass 1 returned, and
    // the loop ends early once the queue is empty or the run stopped.
    for (int pass = 1; pass <= 2 && !queue.empty() && !stopped_; ++pass) {
      queue = run_pass(pass, queue);
    }
    // On a stop the result is cut at the first unfinished slot, e.g. slots [done, done, empty,
    // done] give two outcomes.
    if (stopped_) return finished_prefix(slots_);
    std::vector<SegOutcome> outcomes;
    outcomes.reserve(slots_.size());
    for (auto& slot : slots_) {
      // A slot still empty here becomes a kept-source outcome, {nullopt, true}.
      outcomes.push_back(slot ? std::move(*slot) : SegOutcome{std::nullopt, true});
    }
    return outcomes;
  }

 private:
  // Copies passthrough segments at once and queues the first segment of each
  // distinct trimmed text; later ones wait for its outcome.
  std::vector<std::size_t> scan() {
    // Holds first indexes only, in segment order, so the batch follows the document.
    std::vector<std::size_t> queue;
    // Keys are views into segments_' texts, which stay alive for the whole scan.
    std::map<std::string_view, std::size_t> first_index;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const std::string& text = segments_[i].text;
      // A passthrough text is copied unchanged and counted as done at once, with no prompt.
      if (passthrough(text)) {
        SegOutcome outcome{text, false};
        on_segment_(i, outcome);
        slots_[i] = std::move(outcome);
        ++done_;
        continue;
      }
      // Trimming makes "  Sentence 0.\n" a repeat of "Sentence 0."; emplace keeps the earliest
      // index as the key's value.
      const auto [it, inserted] = first_index.emplace(platform::trim(text), i);
      if (inserted) {
        queue.push_back(i);
      } else {
        // The repeat is filed under its first segment and is finished together with it.
        duplicates_[it->second].push_back(i);
      }
    }
    return queue;
  }

  // Returns the queue of the next pass: the texts whose answers failed
  // validation in pass 1, in the order they were delivered.
  std::vector<std::size_t> run_pass(int pass, const std::vector<std::size_t>& queue) {
    // The batch borrows the prompts, which live until generate_many returns.
    std::vector<std::string> prompts;
    prompts.reserve(queue.size());
    // Prompts are kept in a vector of their own because each BatchPrompt refers to them.
    for (std::size_t q : queue) prompts.push_back(build_prompt(options_, segments_[q].text, detector_));
    std::vector<BatchPrompt> batch;
    batch.reserve(queue.size());
    for (std::size_t k = 0; k < queue.size(); ++k) {
      // Each prompt gets a token limit derived from its own source text.
      batch.push_back({prompts[k], token_limit(segments_[queue[k]].text)});
    }
    // Indexed like the queue; it tells which prompts got an answer, so the rest can be done one by
    // one afterwards.
    std::vector<bool> delivered(queue.size(), false);
    std::vector<std::size_t> next_queue;

    // Pass 1 samples at kSampledTemperature; pass 2 uses temperature 0 so that a retry does not
    // repeat a random failure.
    const GenOptions gen{0, pass == 1 ? kSampledTemperature : 0.0f, kTopK, kTopP, kSeed};
    const auto result =
        generator_.generate_many(batch, gen, [&](std::size_t k, const std::string& answer) {
          // A delivery the engine should not make (out of range or repeated) is
          // ignored rather than finishing a segment twice.
          if (k >= queue.size() || delivered[k]) return !stopped_;
          delivered[k] = true;
          const std::size_t q = queue[k];
          const std::string& source = segments_[q].text;
          // The answer is cleaned before validation, so wrappings the model adds do not count
          // against it.
          std::string cleaned = clean_output(source, answer);
          if (validate(source, cleaned)) {
            // The outcome's second field is set only for answers accepted in pass 2.
            finish(q, {std::move(cleaned), pass == 2});
          } else if (pass == 1) {
            // Not finished yet, so neither the segment nor its repeats are delivered until pass 2
            // decides.
            next_queue.push_back(q);
          } else {
            // After a second failure the segment keeps no translation and carries the flag.
            finish(q, {std::nullopt, true});
          }
          // Progress is reported after each delivered answer; a false answer ends both the batch
          // and the run.
          if (!report_progress()) stopped_ = true;
          return !stopped_;
        });
    // After an engine error the texts that already failed once get no
    // second pass; the undelivered ones are translated one by one below.
    if (!result.ok()) next_queue.clear();

    // Prompts the batch never answered are translated singly; the loop also ends as soon as
    // progress asks to stop.
    for (std::size_t k = 0; k < queue.size() && !stopped_; ++k) {
      if (delivered[k]) continue;
      const std::size_t q = queue[k];
      finish(q, translate_one(generator_, options_, segments_[q].text, detector_));
      if (!report_progress()) stopped_ = true;
    }
    return next_queue;
  }

  // The callbacks see the duplicates before their first segment.
  void finish(std::size_t q, SegOutcome outcome) {
    // Repeats get copies of the outcome first, because the first segment's copy is moved from
    // below.
    for (std::size_t d : duplicates_[q]) {
      on_segment_(d, outcome);
      slots_[d] = outcome;
      ++done_;
    }
    on_segment_(q, outcome);
    slots_[q] = std::move(outcome);
    ++done_;
  }

  bool report_progress() { return progress_(done_); }

  Generator& generator_;
  TranslateOptions options_;
  std::span<const doc::Segment> segments_;
  const ProgressFn& progress_;
  const SegmentFn& on_segment_;
  const LanguageDetector& detector_;
  std::vector<std::optional<SegOutcome>> slots_;
  std::vector<std::vector<std::size_t>> duplicates_;  // by first index
  // Counts passthroughs, repeats and first segments alike, so it reaches segments_.size() when all
  // are finished.
  std::size_t done_ = 0;
  // Set when progress returns false; every later loop checks it before doing more work.
  bool stopped_ = false;
};

}  // namespace

// For texts of 3000 and 2000 bytes the sample is the first text plus a line feed (3001 bytes),
// then the second text plus a line feed (5002 bytes), and the loop breaks.
std::string detection_sample(std::span<const doc::Segment> segments) {
  std::string sample;
  for (const doc::Segment& segment : segments) {
    sample += segment.text;
    // The size is checked before the line feed is added, so the line feed does not count toward
    // the limit.
    const bool full = sample.size() >= kSampleBytes;
    sample += '\n';
    if (full) break;
  }
  return sample;
}

// Stops at the first empty slot, so finished slots after it are left out.
std::vector<SegOutcome> finished_prefix(const std::vector<std::optional<SegOutcome>>& slots) {
  std::vector<SegOutcome> prefix;
  for (const auto& slot : slots) {
    if (!slot) break;
    prefix.push_back(*slot);
  }
  return prefix;
}

std::vector<SegOutcome> translate_segments_with(
    Generator& generator, const TranslateOptions& options, std::span<const doc::Segment> segments,
    const ProgressFn& progress, const SegmentFn& on_segment, const LanguageDetector& detector) {
  // The Run is a temporary, so the references it holds live through the whole run() call.
  return Run(generator, options, segments, progress, on_segment, detector).run();
}

std::vector<SegOutcome> translate_segments_with(velloran_llm::Session& session,
                                                const TranslateOptions& options,
                                                std::span<const doc::Segment> segments,
                                                const ProgressFn& progress,
                                                const SegmentFn& on_segment) {
  // The adapter lives on the stack for the length of this call only.
  SessionGenerator generator(session);
  return translate_segments_with(generator, options, segments, progress, on_segment);
}

std::vector<SegOutcome> translate_segments(Generator& generator, const TranslateOptions& options,
                                           std::span<const doc::Segment> segments,
                                           const ProgressFn& progress,
                                           const LanguageDetector& detector) {
  // Passes a callback that does nothing, so only the returned vector carries the outcomes.
  return translate_segments_with(
      generator, options, segments, progress, [](std::size_t, const SegOutcome&) {}, detector);
}

std::vector<SegOutcome> translate_segments(velloran_llm::Session& session,
                                           const TranslateOptions& options,
                                           std::span<const doc::Segment> segments,
                                           const ProgressFn& progress) {
  SessionGenerator generator(session);
  return translate_segments(generator, options, segments, progress);
}

}  // namespace velloran_core::mt
