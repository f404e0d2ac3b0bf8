// The catalogue's rows, the lookups and the fit rules.
#include "desktop/models/catalogue.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace velloran_desktop::models {
namespace {

// The tests rely on the catalogue order good, better, best; reordering MODELS changes what every
// index here refers to.
const ModelSpec& good = MODELS[0];
const ModelSpec& better = MODELS[1];
const ModelSpec& best = MODELS[2];

TEST(Catalogue, RowsInOrder) {
  EXPECT_EQ(good.id, "good");
  EXPECT_EQ(good.file, "Hy-MT2-1.8B-Q4_K_M.gguf");
  EXPECT_EQ(better.label, "Better");
  // Families are compared as numbers, so this pins the enumerators' values as well as which family
  // each row uses.
  EXPECT_EQ(better.family, 1);
  EXPECT_EQ(best.name, "Gemma 4 26B");
  EXPECT_EQ(best.file, "gemma-4-26B-A4B-it-qat-UD-Q4_K_XL.gguf");
  EXPECT_EQ(best.sizeMb, 13590u);
  EXPECT_EQ(best.layers, 30);
  EXPECT_EQ(best.family, 3);
  EXPECT_FALSE(best.loadFlag);
}

TEST(SpecOrDefault, ExactIdsElseGood) {
  EXPECT_EQ(&spec_or_default("better"), &better);
  EXPECT_EQ(&spec_or_default("best"), &best);
  EXPECT_EQ(&spec_or_default("good"), &good);
  // Near misses in case, spacing or content, and the empty string, all fall to Good: the match is
  // exact.
  for (const char* other : {"Better", "BEST", "best ", "", "huge"}) {
    EXPECT_EQ(&spec_or_default(other), &good) << other;
  }
  EXPECT_EQ(&spec_or_default(std::nullopt), &good);
}

// The configuration folder points at a fresh temporary folder, so nothing is installed there at
// the start. A request for an uninstalled row falls back to Good only, never to another installed
// row: with Best installed, "better" still yields Good.
TEST(Usable, FallsBackToAnInstalledGood) {
  platform::testing::TempDir dir;
  const auto models = platform::testing::use_config_home(dir.path()) / "models";
  EXPECT_EQ(usable("best"), nullptr);
  platform::testing::write_file(models / good.file, "GGUF");
  EXPECT_EQ(usable("best"), &good);
  EXPECT_EQ(usable(std::nullopt), &good);
  platform::testing::write_file(models / best.file, "GGUF");
  EXPECT_EQ(usable("best"), &best);
  EXPECT_EQ(usable("better"), &good);
}

TEST(Gigabytes, RoundsHalfToEven) {
  // Halves go to the even neighbour: 512 is 0.5 → 0, 1536 is 1.5 → 2, 2560 is 2.5 → 2, 3584 is 3.5
  // → 4; one MiB either side of 2560 gives 2 and 3.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 GB"},     {511, "0 GB"},    {512, "0 GB"},    {513, "1 GB"},   {1500, "1 GB"},
      {1536, "2 GB"},  {2560, "2 GB"},   {3584, "4 GB"},   {3600, "4 GB"},  {6500, "6 GB"},
      {9000, "9 GB"},  {16000, "16 GB"}, {20000, "20 GB"}, {2559, "2 GB"},  {2561, "3 GB"},
  };
  for (const auto& [mb, text] : cases) EXPECT_EQ(gigabytes(mb), text) << mb;
}

struct TierCase {
  const char* name;
  const ModelSpec* spec;
  std::uint64_t vram, ram;
  Tier expected;
};

// GoogleTest prints parameters through PrintTo, so a failure names the case rather than dumping
// its bytes.
void PrintTo(const TierCase& c, std::ostream* os) { *os << c.name; }

const char* const kBetterCpu =
    "No graphics card with enough video memory. Runs on the processor, several seconds per paragraph.";
const char* const kGoodCpu = "No graphics card found. Runs on the processor, about a second per paragraph.";

// At or above vramFull the row runs fully on the graphics card whatever the memory, even 100 MiB.
// Notes round through gigabytes(), so 15999 MiB reads as 16 GB against a wanted 16 GB. Memory 0
// never blocks, while a known shortfall does, and with no video memory the blocked note states
// memory only. Best is blocked below its minimum at any memory.
const TierCase kTierCases[] = {
    {"GoodFull", &good, 3600, 0, {"ok", "", -1}},
    {"GoodFullLittleMemory", &good, 3600, 100, {"ok", "", -1}},
    {"GoodPartial", &good, 2000, 16384,
     {"warn", "Your graphics card has 2 GB of video memory; the model wants 4 GB. Slower.", 7}},
    {"GoodAtItsMinimumIsRaisedToATenth", &good, 1500, 16384,
     {"warn", "Your graphics card has 1 GB of video memory; the model wants 4 GB. Slower.", 3}},
    {"BestNearlyFull", &best, 15999, 0,
     {"warn", "Your graphics card has 16 GB of video memory; the model wants 16 GB. Slower.", 27}},
    {"BestAtItsMinimum", &best, 8000, 0,
     {"warn", "Your graphics card has 8 GB of video memory; the model wants 16 GB. Slower.", 12}},
    {"BetterNearlyFull", &better, 6499, 32768,
     {"warn", "Your graphics card has 6 GB of video memory; the model wants 6 GB. Slower.", 26}},
    {"BetterPartialShortOfMemory", &better, 4000, 8000,
     {"blocked", "Needs 6 GB of video memory, or 9 GB of memory. This PC has 4 GB and 8 GB.", 0}},
    {"BetterNoGpuShortOfMemory", &better, 0, 8000,
     {"blocked", "Needs 6 GB of video memory, or 9 GB of memory. This PC has 8 GB.", 0}},
    {"BetterMemoryNotKnown", &better, 0, 0, {"cpu", kBetterCpu, 0}},
    {"BetterOnTheProcessor", &better, 3499, 9000, {"cpu", kBetterCpu, 0}},
    {"GoodShortOfMemory", &good, 0, 3000,
     {"blocked", "Needs 4 GB of video memory, or 4 GB of memory. This PC has 3 GB.", 0}},
    {"GoodOnTheProcessor", &good, 1499, 4000, {"cpu", kGoodCpu, 0}},
    {"BestNeverOnTheProcessor", &best, 0, 65536,
     {"blocked", "Needs a graphics card with at least 16 GB of video memory.", 0}},
    {"BestBelowItsMinimumMemoryUnknown", &best, 7999, 0,
     {"blocked", "Needs a graphics card with at least 16 GB of video memory.", 0}},
};

class TierTest : public testing::TestWithParam<TierCase> {};

TEST_P(TierTest, RatesTheRow) {
  const TierCase& c = GetParam();
  EXPECT_EQ(tier(*c.spec, c.vram, c.ram), c.expected);
}

// The case names become test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Machines, TierTest, testing::ValuesIn(kTierCases),
                         [](const auto& info) { return info.param.name; });

TEST(Tier, JsonKeysInOrder) {
  // ordered_json keeps insertion order, so the dumped text checks the key order as well as the
  // values.
  EXPECT_EQ(to_json(tier(good, 2000, 16384)).dump(),
            R"({"level":"warn","note":"Your graphics card has 2 GB of video memory; the model wants 4 GB. Slower.","gpuLayers":7})");
}

}  // namespace
}  // namespace velloran_desktop::models
