// The hardware probe on fixture files, the test overrides and the shared
// record. The overrides are read afresh by probe_with_overrides(); the shared
// record is computed once per process, so its tests hold whatever the first
// call saw.
#include "desktop/gpu/hardware.h"

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velloran_desktop::gpu {
namespace {

// The fixture folder comes from the VELLORAN_GPU_FIXTURES macro.
const std::filesystem::path kFixtures = VELLORAN_GPU_FIXTURES;

struct ProbeCase {
  const char* name;
  const char* cpuinfo;
  const char* meminfo;
  Hardware expected;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// A missing, blank or non-UTF-8 model name leaves only the name empty, and missing files leave
// both values empty. The 1023 case shows MemTotal rounded down to whole MiB.
const ProbeCase kProbeCases[] = {
    {"FirstModelName", "cpuinfo-x86", "meminfo", {"12th Gen Intel(R) Core(TM) i7-1260P", 0, 16384}},
    {"NoModelNameLine", "cpuinfo-arm", "meminfo", {std::nullopt, 0, 16384}},
    {"BlankModelName", "cpuinfo-blank-name", "meminfo", {std::nullopt, 0, 16384}},
    {"NameNotUtf8", "cpuinfo-latin1", "meminfo", {std::nullopt, 0, 16384}},
    {"MemoryRoundedDown", "cpuinfo-x86", "meminfo-odd", {"12th Gen Intel(R) Core(TM) i7-1260P", 0, 1023}},
    {"MemoryWithoutUnit", "cpuinfo-x86", "meminfo-no-unit", {"12th Gen Intel(R) Core(TM) i7-1260P", 0, 0}},
    {"NegativeMemory", "cpuinfo-x86", "meminfo-negative", {"12th Gen Intel(R) Core(TM) i7-1260P", 0, 0}},
    {"MissingFiles", "none", "none", {std::nullopt, 0, 0}},
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, ReadsTheFiles) {
  EXPECT_EQ(probe(kFixtures / GetParam().cpuinfo, kFixtures / GetParam().meminfo), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeTest, testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return info.param.name; });

// Runs against the real /proc files of the machine running the test.
TEST(Probe, ThisMachineHasMemory) {
  EXPECT_GT(probe().ramMb, 0u);
  EXPECT_EQ(probe().vramMb, 0u);
}

TEST(FakeOverride, ExactDecimalOnly) {
  // The largest 64-bit value is accepted and one more overflows. Blanks are not trimmed, and signs
  // other than one leading "+", unit suffixes, hex and invalid UTF-8 are all rejected.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"8192", 8192},     {"+8192", 8192},   {"0", 0},           {"00", 0},
      {"18446744073709551615", 18446744073709551615ull},        {"18446744073709551616", std::nullopt},
      {" 8192", std::nullopt}, {"8192 ", std::nullopt}, {"-1", std::nullopt}, {"+", std::nullopt},
      {"", std::nullopt},  {"8k", std::nullopt}, {"0x10", std::nullopt}, {"++1", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    setenv("TRANSLATE_FAKE_VRAM_MB", value, 1);
    EXPECT_EQ(fake_override("TRANSLATE_FAKE_VRAM_MB"), expected) << value;
  }
  unsetenv("TRANSLATE_FAKE_VRAM_MB");
  // An unset variable gives nothing.
  EXPECT_EQ(fake_override("TRANSLATE_FAKE_VRAM_MB"), std::nullopt);
}

TEST(Hardware, FakeVideoMemoryKeepsTheName) {
  setenv("TRANSLATE_FAKE_VRAM_MB", "8192", 1);
  unsetenv("TRANSLATE_FAKE_RAM_MB");
  // The RAM variable is unset, so only the video memory differs from a plain probe.
  const Hardware h = probe_with_overrides();
  EXPECT_EQ(h.vramMb, 8192u);
  EXPECT_EQ(h.name, probe().name);
  EXPECT_EQ(h.ramMb, probe().ramMb);
}

TEST(Hardware, FakeZeroClearsTheName) {
  setenv("TRANSLATE_FAKE_VRAM_MB", "0", 1);
  setenv("TRANSLATE_FAKE_RAM_MB", "0", 1);
  const Hardware h = probe_with_overrides();
  EXPECT_EQ(h, (Hardware{std::nullopt, 0, 0}));
  // The cleared name serialises as null.
  EXPECT_EQ(to_json(h).dump(), R"({"name":null,"vramMb":0,"ramMb":0})");
}

TEST(Hardware, IgnoredOverrides) {
  // The leading blank makes the video memory override fail, while "+4096" is accepted for RAM.
  setenv("TRANSLATE_FAKE_VRAM_MB", " 8192", 1);
  setenv("TRANSLATE_FAKE_RAM_MB", "+4096", 1);
  const Hardware h = probe_with_overrides();
  EXPECT_EQ(h.vramMb, 0u);
  EXPECT_EQ(h.ramMb, 4096u);
  EXPECT_EQ(h.name, probe().name);
}

TEST(Hardware, ComputedOnce) {
  setenv("TRANSLATE_FAKE_RAM_MB", "4096", 1);
  std::vector<const Hardware*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads each record the address that hardware() returns.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &hardware(); });
  for (auto& t : threads) t.join();
  for (const Hardware* h : seen) EXPECT_EQ(h, seen[0]);
  // Later changes to the variables have no effect.
  const Hardware first = *seen[0];
  // Sets a value different from the first result to show that no recomputation happens.
  setenv("TRANSLATE_FAKE_RAM_MB", std::to_string(first.ramMb + 1).c_str(), 1);
  EXPECT_EQ(hardware(), first);
}

TEST(Hardware, JsonWithName) {
  // The quotes in the name come out escaped in the JSON.
  EXPECT_EQ(to_json(Hardware{"CPU \"x\"", 8192, 16384}).dump(), R"({"name":"CPU \"x\"","vramMb":8192,"ramMb":16384})");
}

}  // namespace
}  // namespace velloran_desktop::gpu
