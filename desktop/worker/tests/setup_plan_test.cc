// The engine set-up's decisions, including machines this one is not: many
// processors, CUDA, Metal and large graphics cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/worker/setup_plan.h"

namespace velloran_desktop::worker {
namespace {

using providers::Provider;

// One case: a label shown on failure, the inputs, and the plan expected, where nullopt means
// plan_setup refuses.
struct Row {
  const char* what;
  SetupInputs in;
  std::optional<SetupPlan> plan;
};

// Every row starts from 8 processors, Good installed, 16384 MiB of memory unless given, no
// environment variables and tier layers of 0 for both entries.
SetupInputs inputs(std::string_view entry, Provider provider, std::uint64_t vram,
                   std::uint64_t ram = 16384) {
  SetupInputs in;
  in.entry = entry;
  in.provider = provider;
  in.vram_mb = vram;
  in.ram_mb = ram;
  in.processors = 8;
  in.good_installed = true;
  return in;
}

// Takes the inputs by value, so each row's lambda edits its own copy and the row keeps the result.
template <class F>
SetupInputs with(SetupInputs in, F change) {
  change(in);
  return in;
}

// The context size is derived the same way for every expected plan: 8192 for a single sequence,
// 3072 otherwise.
SetupPlan plan(std::string_view entry, std::int32_t layers, std::uint32_t parallel,
               bool flash = false, bool good_file = false) {
  return {entry, good_file, layers, parallel, parallel == 1 ? 8192u : 3072u, flash};
}

TEST(SetupPlan, Table) {
  const std::vector<Row> rows = {
      // Good on the processor: 8 sequences only with 16 processors and 16 GiB.
      {"good cpu, 8 processors", inputs("good", Provider::Cpu, 0), plan("good", 0, 4)},
      {"good cpu, 16 processors",
       with(inputs("good", Provider::Cpu, 0), [](auto& in) { in.processors = 16; }),
       plan("good", 0, 8)},
      {"good cpu, 16 processors, 16383 MiB",
       with(inputs("good", Provider::Cpu, 0, 16383), [](auto& in) { in.processors = 16; }),
       plan("good", 0, 4)},
      {"good cpu, processor count unknown",
       with(inputs("good", Provider::Cpu, 0), [](auto& in) { in.processors = std::nullopt; }),
       plan("good", 0, 4)},
      {"cpu ignores TRANSLATE_GPU_LAYERS and the tier",
       with(inputs("good", Provider::Cpu, 0), [](auto& in) {
         // Neither the variable nor the tier moves layers off the processor: the plan keeps 0
         // layers and 4 sequences.
         in.gpu_layers_env = "12";
         in.tier_layers = -1;
       }),
       plan("good", 0, 4)},
      // Good on a graphics card: by video memory.
      {"good vulkan 8192",
       with(inputs("good", Provider::Vulkan, 8192), [](auto& in) { in.tier_layers = -1; }),
       plan("good", -1, 8)},
      {"good vulkan 6000",
       with(inputs("good", Provider::Vulkan, 6000), [](auto& in) { in.tier_layers = -1; }),
       plan("good", -1, 4)},
      {"good vulkan 3000",
       with(inputs("good", Provider::Vulkan, 3000), [](auto& in) { in.tier_layers = 16; }),
       plan("good", 16, 1)},
      {"good vulkan whose tier gives no layers: the cpu rows",
       with(inputs("good", Provider::Vulkan, 1000), [](auto& in) { in.tier_layers = 0; }),
       plan("good", 0, 4)},
      // Metal: all layers unless the variable says otherwise.
      {"good metal, probed video memory 0", inputs("good", Provider::Metal, 0),
       plan("good", -1, 1)},
      {"metal with TRANSLATE_GPU_LAYERS=0: the cpu rows",
       with(inputs("good", Provider::Metal, 0), [](auto& in) { in.gpu_layers_env = "0"; }),
       plan("good", 0, 4)},
      {"TRANSLATE_GPU_LAYERS=+7 on vulkan",
       with(inputs("good", Provider::Vulkan, 4096), [](auto& in) {
         // An explicit plus sign is accepted, so 7 layers replace the tier's all. 4096 MiB still
         // gives 4 sequences.
         in.gpu_layers_env = "+7";
         in.tier_layers = -1;
       }),
       plan("good", 7, 4)},
      {"TRANSLATE_GPU_LAYERS=-1 on vulkan",
       with(inputs("good", Provider::Vulkan, 2048), [](auto& in) {
         // The variable's -1 (all) overrides the tier's 3 layers. 2048 MiB gives a single
         // sequence.
         in.gpu_layers_env = "-1";
         in.tier_layers = 3;
       }),
       plan("good", -1, 1)},
      {"TRANSLATE_GPU_LAYERS not a number: the tier",
       with(inputs("good", Provider::Vulkan, 2048), [](auto& in) {
         // The leading space makes parse_int32 refuse the value, so the tier's 3 layers stand.
         in.gpu_layers_env = " 5";
         in.tier_layers = 3;
       }),
       plan("good", 3, 1)},
      // Better.
      {"better cpu", inputs("better", Provider::Cpu, 0), plan("better", 0, 2)},
      {"better vulkan 10240",
       with(inputs("better", Provider::Vulkan, 10240), [](auto& in) { in.tier_layers = -1; }),
       plan("better", -1, 4)},
      {"better vulkan 8192",
       with(inputs("better", Provider::Vulkan, 8192), [](auto& in) { in.tier_layers = -1; }),
       plan("better", -1, 2)},
      {"better vulkan 6000",
       with(inputs("better", Provider::Vulkan, 6000), [](auto& in) { in.tier_layers = 20; }),
       plan("better", 20, 1)},
      // CUDA: flash attention, except for Best.
      {"good cuda",
       with(inputs("good", Provider::Cuda, 12000), [](auto& in) { in.tier_layers = -1; }),
       plan("good", -1, 8, true)},
      {"best cuda",
       with(inputs("best", Provider::Cuda, 24000), [](auto& in) { in.tier_layers = -1; }),
       plan("best", -1, 1, false)},
      // Best without GPU layers falls back to Good's file, worked out again.
      {"best cpu with good installed", inputs("best", Provider::Cpu, 0),
       plan("good", 0, 4, false, true)},
      {"best cpu without good", with(inputs("best", Provider::Cpu, 0),
                                     [](auto& in) { in.good_installed = false; }),
       std::nullopt},
      {"best vulkan too small: good's tier",
       with(inputs("best", Provider::Vulkan, 4096), [](auto& in) {
         // Best's tier gives no layers at 4096 MiB, so the plan is worked out again for Good with
         // Good's tier of all layers. That gives 4 sequences and the Good file flag.
         in.tier_layers = 0;
         in.good_tier_layers = -1;
       }),
       plan("good", -1, 4, false, true)},
      {"best cuda with TRANSLATE_GPU_LAYERS=0: good on cuda, flash on",
       with(inputs("best", Provider::Cuda, 24000), [](auto& in) {
         // The variable's 0 takes Best off the GPU, so it falls back to Good. The provider is
         // still CUDA, so flash attention stays on even though no layers are offloaded.
         in.gpu_layers_env = "0";
         in.tier_layers = -1;
       }),
       plan("good", 0, 4, true, true)},
      {"best metal", inputs("best", Provider::Metal, 0), plan("best", -1, 1)},
      // TRANSLATE_PARALLEL.
      {"TRANSLATE_PARALLEL=0 gives 1",
       with(inputs("good", Provider::Cpu, 0), [](auto& in) { in.parallel_env = "0"; }),
       plan("good", 0, 1)},
      {"TRANSLATE_PARALLEL=64 gives 16",
       with(inputs("good", Provider::Cpu, 0), [](auto& in) { in.parallel_env = "64"; }),
       plan("good", 0, 16)},
      {"TRANSLATE_PARALLEL=+3",
       with(inputs("best", Provider::Metal, 0), [](auto& in) { in.parallel_env = "+3"; }),
       plan("best", -1, 3)},
  };
  // Compared whole through SetupPlan's defaulted ==, so every field, n_ctx and use_good_file
  // included, must match.
  for (const Row& row : rows) EXPECT_EQ(plan_setup(row.in), row.plan) << row.what;
}

TEST(SetupPlan, UnusableParallelValuesFallBackToTheTable) {
  // Each value is refused by parse_uint32: a sign it does not take, letters, empty, a lone sign, a
  // trailing space, one past the 32-bit maximum, a non-digit byte. Better on the processor
  // therefore keeps its table value of 2.
  for (std::string bad : {"-2", "x", "", "+", "4 ", "4294967296", "\xff"}) {
    SetupInputs in = inputs("better", Provider::Cpu, 0);
    in.parallel_env = bad;
    EXPECT_EQ(plan_setup(in)->parallel, 2u) << bad;
  }
}

TEST(SetupPlan, Numbers) {
  // Both ends of the 32-bit range parse with a sign. One past the maximum is refused, not wrapped.
  EXPECT_EQ(parse_int32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_int32("+2147483647"), INT32_MAX);
  EXPECT_EQ(parse_int32("2147483648"), std::nullopt);
  // Only one optional sign followed by decimal digits is accepted: no spaces, no second sign, no
  // trailing letters, no hexadecimal prefix.
  for (const char* bad : {"", "+", "-", "+-1", "-+1", " 1", "1 ", "1x", "0x10"}) {
    EXPECT_EQ(parse_int32(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_uint32("4294967295"), 4294967295u);
  // +0 parses to 0. -1 is refused, although the signed parser would take it.
  EXPECT_EQ(parse_uint32("+0"), 0u);
  for (const char* bad : {"", "+", "-1", "++1", "4294967296"}) {
    EXPECT_EQ(parse_uint32(bad), std::nullopt) << bad;
  }
}

TEST(SetupPlan, BackendNames) {
  EXPECT_EQ(backend_name(Provider::Cpu), "CPU");
  EXPECT_EQ(backend_name(Provider::Vulkan), "Vulkan");
  EXPECT_EQ(backend_name(Provider::Cuda), "CUDA");
  EXPECT_EQ(backend_name(Provider::Metal), "Metal");
}

}  // namespace
}  // namespace velloran_desktop::worker
