/*
 * Plans the engine set-up from hardware and environment inputs: GPU layers, model entry and file,
 * parallel sequence count, context size and flash use. Environment overrides must be valid UTF-8,
 * an optional sign and digits only, and in range; anything else is ignored and the tables apply.
 */
#include "desktop/worker/setup_plan.h"

#include <algorithm>
#include <charconv>

#include "platform/utf8.h"

namespace velloran_desktop::worker {
namespace {

using providers::Provider;

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
  // A leading digit is required, so signs are handled only by the callers. The whole text must be
  // consumed and must fit in `T`: "", "12a" and an overflowing value give nothing.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  T value{};
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> env_int32(const std::optional<std::string>& text) {
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return parse_int32(*text);
}

std::optional<std::uint32_t> env_uint32(const std::optional<std::string>& text) {
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return parse_uint32(*text);
}

std::int32_t gpu_layers(const SetupInputs& in, std::int32_t tier_layers) {
  // The CPU provider never offloads, even when the environment asks. Otherwise the environment
  // value wins, Metal defaults to -1, and the tier's value applies last.
  if (in.provider == Provider::Cpu) return 0;
  if (auto layers = env_int32(in.gpu_layers_env)) return *layers;
  if (in.provider == Provider::Metal) return -1;
  return tier_layers;
}

std::uint32_t parallel_from_table(const SetupInputs& in, std::string_view entry,
                                  std::int32_t layers) {
  // Any nonzero layer count, including -1, counts as on the GPU.
  const bool on_gpu = layers != 0;
  if (entry == "good") {
    // For example, 6000 MB of VRAM gives 4 on the GPU. On the processor, 16 processors and 16384
    // MB of RAM give 8; an unknown processor count counts as 0 and gives 4.
    if (on_gpu) return in.vram_mb >= 8192 ? 8 : in.vram_mb >= 4096 ? 4 : 1;
    return in.processors.value_or(0) >= 16 && in.ram_mb >= 16384 ? 8 : 4;
  }
  if (entry == "better") {
    if (on_gpu) return in.vram_mb >= 10240 ? 4 : in.vram_mb >= 8192 ? 2 : 1;
    return 2;
  }
  return 1;
}

}  // namespace

std::optional<std::int32_t> parse_int32(std::string_view text) {
  // After '+' a digit must follow, so "+-3" fails.
  if (!text.empty() && text.front() == '+') return parse_digits<std::int32_t>(text.substr(1));
  if (!text.empty() && text.front() == '-') {
    // from_chars takes the sign; the digits must follow it at once.
    if (text.size() < 2 || text[1] < '0' || text[1] > '9') return std::nullopt;
    std::int32_t value{};
    // Reached only with a digit after '-', so `from_chars` sees a well-formed negative number.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return parse_digits<std::int32_t>(text);
}

std::optional<std::uint32_t> parse_uint32(std::string_view text) {
  // A '-' fails in `parse_digits`, so negative text gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits<std::uint32_t>(text);
}

std::optional<SetupPlan> plan_setup(const SetupInputs& in) {
  SetupPlan plan{};
  plan.entry = in.entry;
  plan.use_good_file = false;
  plan.gpu_layers = gpu_layers(in, in.tier_layers);

  // Best does not run on the processor: use Good's file when it is there.
  if (plan.entry == "best" && plan.gpu_layers == 0) {
    // Best on the processor without Good installed yields no plan.
    if (!in.good_installed) return std::nullopt;
    plan.entry = "good";
    plan.use_good_file = true;
    // Recomputed with Good's tier value, which can give GPU layers when only Best's tier value was
    // zero.
    plan.gpu_layers = gpu_layers(in, in.good_tier_layers);
  }

  if (auto wanted = env_uint32(in.parallel_env)) {
    // An environment value overrides the table within 1 to 16: "0" gives 1, "40" gives 16.
    plan.parallel = std::clamp<std::uint32_t>(*wanted, 1, 16);
  } else {
    plan.parallel = parallel_from_table(in, plan.entry, plan.gpu_layers);
  }
  // One sequence gets 8192 context; more sequences get 3072 each.
  plan.n_ctx = plan.parallel == 1 ? 8192 : 3072;
  plan.flash = in.provider == Provider::Cuda && plan.entry != "best";
  return plan;
}

std::string_view backend_name(providers::Provider provider) {
  switch (provider) {
    case Provider::Cpu: return "CPU";
    case Provider::Vulkan: return "Vulkan";
    case Provider::Cuda: return "CUDA";
    case Provider::Metal: return "Metal";
  }
  // Reached only by a value outside the listed providers.
  return "CPU";
}

}  // namespace velloran_desktop::worker
