// Preview pages of a live job, and the live job's own bookkeeping.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "desktop/main/job_preview.h"

namespace velloran_desktop::worker {
namespace {

using velloran_core::doc::Segment;
using velloran_core::doc::SegmentKind;

// Live job 3 has six segments: one of each named kind plus a kind cast from 9. Segment 1 is
// translated and segment 4 is kept.
class JobPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Segment> segments = {
        {"Title", std::nullopt, SegmentKind::Heading},
        {"Für alle", std::nullopt, SegmentKind::Paragraph},
        {"one", std::nullopt, SegmentKind::ListItem},
        {"cell", std::nullopt, SegmentKind::TableCell},
        {"Hello", "00:00:01,000 --> 00:00:02,000", SegmentKind::Cue},
        {"odd", std::nullopt, static_cast<SegmentKind>(9)},
    };
    LiveJob job = LiveJob::start("talk.srt", "de", segments, std::chrono::steady_clock::now());
    job.store(1, "For everyone");
    // Storing nullopt marks the segment kept. It still counts as done, and the preview shows its
    // source as the translation with kept true.
    job.store(4, std::nullopt);  // kept
    live.jobs.emplace(3, std::move(job));
  }

  LiveJobs live;
};

TEST_F(JobPreview, APageShowsSourcesAndFinishedTranslations) {
  // The arguments are job id, first index and count, so this asks for segments 1 to 4.
  auto page = job_preview(live, 3, 1, 4);
  ASSERT_TRUE(page.ok());
  // done is 2: the translated segment 1 and the kept segment 4. Only the cue has a label, taken
  // from its timing line. Unfinished segments show a null translation.
  EXPECT_EQ(to_json(*page).dump(),
            R"({"name":"talk.srt","to":"de","state":"working","total":6,"done":2,"from":1,"segments":[)"
            R"({"index":1,"kind":"paragraph","label":null,"source":"Für alle","translated":"For everyone","kept":false},)"
            R"({"index":2,"kind":"listItem","label":null,"source":"one","translated":null,"kept":false},)"
            R"({"index":3,"kind":"tableCell","label":null,"source":"cell","translated":null,"kept":false},)"
            R"({"index":4,"kind":"cue","label":"00:00:01,000 --> 00:00:02,000","source":"Hello","translated":"Hello","kept":true}]})");
}

TEST_F(JobPreview, Paging) {
  struct Row {
    std::uint64_t from, count;
    std::uint64_t page_from;
    std::vector<std::uint64_t> indices;
  };
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Each row gives the requested from and count, then the page's from after clamping to the total
  // of 6, and the indices returned. A page never reaches past index 5.
  const std::vector<Row> rows = {
      {0, 2, 0, {0, 1}},
      {0, 0, 0, {0}},                  // a count of 0 gives one segment
      {4, 10, 4, {4, 5}},              // the page ends at the last segment
      {6, 1, 6, {}},                   // from at the end
      {100, 5, 6, {}},                 // from past the end is clamped
      {2, kMax, 2, {2, 3, 4, 5}},      // from + count would overflow
      {kMax, kMax, 6, {}},
  };
  for (const Row& row : rows) {
    auto page = job_preview(live, 3, row.from, row.count);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->from, row.page_from) << row.from << " " << row.count;
    std::vector<std::uint64_t> indices;
    for (const PreviewSeg& seg : page->segments) indices.push_back(seg.index);
    EXPECT_EQ(indices, row.indices) << row.from << " " << row.count;
  }
}

// The four named kinds keep their names. The cast value 9 is reported as cue, like the real Cue.
TEST_F(JobPreview, KindsAboveThreeAreCues) {
  auto page = job_preview(live, 3, 0, 6);
  ASSERT_TRUE(page.ok());
  std::vector<std::string> kinds;
  for (const PreviewSeg& seg : page->segments) kinds.push_back(seg.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"heading", "paragraph", "listItem", "tableCell", "cue", "cue"}));
}

TEST_F(JobPreview, UnknownAndForgottenJobs) {
  // An id never started and an id erased from the map give the same error.
  EXPECT_EQ(job_preview(live, 4, 0, 1).error(), "no such job");
  live.jobs.erase(3);
  EXPECT_EQ(job_preview(live, 3, 0, 1).error(), "no such job");
}

TEST_F(JobPreview, StateFollowsFinishLive) {
  // finish_live only changes the state of a job already in the map.
  finish_live(live, 3, "cancelled");
  finish_live(live, 99, "done");  // no such job: nothing happens
  EXPECT_EQ(job_preview(live, 3, 0, 1)->state, "cancelled");
  // The unknown id added no entry.
  EXPECT_EQ(live.jobs.size(), 1u);
}

TEST(LiveJob, CountsEachSegmentOnce) {
  // Counts characters, not bytes: 2 for ab plus 3 for the second text gives 5, although that text
  // takes more bytes in UTF-8.
  LiveJob job = LiveJob::start("a.txt", "de",
                               {{"ab", std::nullopt, {}}, {"Ünï", std::nullopt, {}}},
                               std::chrono::steady_clock::now());
  EXPECT_EQ(job.total_chars, 5u);
  job.store(1, std::nullopt);
  // The second store replaces the first. done stays 1, done_chars is 3 (the segment's source
  // length), and the kept mark from the first store is cleared.
  job.store(1, "Uni");  // reported again: replaced, not counted twice
  job.store(7, "x");    // past the end: ignored
  EXPECT_EQ(job.done, 1u);
  EXPECT_EQ(job.done_chars, 3u);
  EXPECT_EQ(job.translations[1], "Uni");
  EXPECT_FALSE(job.kept[1]);
  EXPECT_EQ(job.translations[0], std::nullopt);
}

}  // namespace
}  // namespace velloran_desktop::worker
