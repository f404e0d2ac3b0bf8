// Translation of all segments of a document with one engine session.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/doc/segment.h"
#include "core/mt/detector.h"
#include "core/mt/generator.h"
#include "core/mt/options.h"
#include "core/mt/translate_one.h"

namespace velloran_core::mt {

// Receives the number of finished segments; false asks the run to stop.
using ProgressFn = std::function<bool(std::size_t done)>;
// Receives a segment's final outcome the moment it is final, once per segment.
using SegmentFn = std::function<void(std::size_t index, const SegOutcome& outcome)>;

// One outcome per segment in segment order, or, when `progress` stopped the
// run, the finished prefix. Both callbacks run on the calling thread and must
// not use the generator. Never fails: after an engine error the remaining
// texts are translated one by one.
std::vector<SegOutcome> translate_segments_with(
    Generator& generator, const TranslateOptions& options, std::span<const doc::Segment> segments,
    const ProgressFn& progress, const SegmentFn& on_segment,
    const LanguageDetector& detector = default_detector());

std::vector<SegOutcome> translate_segments_with(velloran_llm::Session& session,
                                                const TranslateOptions& options,
                                                std::span<const doc::Segment> segments,
                                                const ProgressFn& progress,
                                                const SegmentFn& on_segment);

// The same without a per-segment callback.
std::vector<SegOutcome> translate_segments(Generator& generator, const TranslateOptions& options,
                                           std::span<const doc::Segment> segments,
                                           const ProgressFn& progress,
                                           const LanguageDetector& detector = default_detector());
std::vector<SegOutcome> translate_segments(velloran_llm::Session& session,
                                           const TranslateOptions& options,
                                           std::span<const doc::Segment> segments,
                                           const ProgressFn& progress);

// The outcomes before the first unfinished slot.
std::vector<SegOutcome> finished_prefix(const std::vector<std::optional<SegOutcome>>& slots);

// The text the source language is detected from: the segments' texts, each
// followed by a line feed, up to the segment that takes it (without that
// line feed) to 4000 bytes or more.
std::string detection_sample(std::span<const doc::Segment> segments);

}  // namespace velloran_core::mt
