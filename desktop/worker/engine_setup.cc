/*
 * Loads engine, model and inference session for the worker from the settings, environment
 * variables and hardware, and turns every failure into a SetupFailure. set_up_engine wraps set_up
 * so that a thrown exception becomes the same kind of failure, carrying the entry id if one was
 * chosen by then. set_up picks the catalogue entry and its file, lets plan_setup decide GPU
 * layers, context size, parallel slots and flash, and may switch to the "good" entry. It checks
 * the CUDA files before loading the model, then opens the session and warms it up.
 */
#include "desktop/worker/engine_setup.h"

#include <filesystem>

#include "core/mt/prompt.h"
#include "core/mt/translate_one.h"
#include "desktop/cuda/runtime.h"
#include "desktop/gpu/hardware.h"
#include "desktop/models/catalogue.h"
#include "desktop/models/files.h"
#include "desktop/providers/providers.h"
#include "desktop/settings/settings.h"
#include "desktop/worker/engine_digests.h"
#include "desktop/worker/exception_text.h"
#include "desktop/worker/setup_plan.h"
#include "platform/platform.h"

namespace velloran_desktop::worker {
namespace {

namespace fs = std::filesystem;
using providers::Provider;

// This code is returned as the whole text when there is no model file to use or no plan fits. The
// other texts are prefixes put before an error message.
constexpr std::string_view kNoModel = "NO_MODEL";
constexpr std::string_view kLoadFailed = "could not load the translation model: ";
constexpr std::string_view kSessionFailed = "could not start the translation session: ";
constexpr std::string_view kCudaMismatch =
    "The CUDA download does not match this engine version. Choose Vulkan or CPU and reinstall the app.";

platform::Failure<SetupFailure> failure(std::string_view text,
                                        std::optional<std::string_view> model = std::nullopt) {
  return platform::fail(SetupFailure{std::string(text), model});
}

// The CUDA provider's checks before its backend is loaded: the engine
// libraries are the build the program expects, and the runtime is complete.
platform::Result<void, std::string> prepare_cuda(const velloran_llm::Engine& engine,
                                                 const fs::path& engine_dir) {
  // The flag never turns true, so each digest runs to the end of its file.
  const cuda::CancelFlag never{false};
  // Each library in kEngineDigests must hash to its expected SHA-256. The first unreadable file
  // returns its error, and the first mismatch returns kCudaMismatch.
  for (const EngineDigest& expected : kEngineDigests) {
    auto digest = cuda::digest_file(engine_dir / platform::library_file(expected.library), never);
    if (!digest) return platform::fail(digest.error());
    if (*digest != expected.sha256) return platform::fail(std::string(kCudaMismatch));
  }
  auto runtime = cuda::runtime_dir();
  if (!runtime) return platform::fail(runtime.error());
  if (auto installed = cuda::check_installed(*runtime); !installed) {
    std::error_code ignored;
    // When the installed check fails, the runtime's marker file is removed, with any removal error
    // ignored, before the check's error is returned.
    fs::remove(*runtime / cuda::kMarkerName, ignored);
    return platform::fail(installed.error());
  }
  if (auto loaded = engine.load_cuda_backend(*runtime); !loaded) {
    return platform::fail(loaded.error().message());
  }
  return {};
}

// The first generation of a session pays the engine's first-use costs; a
// two-token answer to a short prompt moves them before the first real job.
void warm_up(velloran_llm::Session& session, velloran_core::mt::PromptFamily family) {
  // Only the prompt family follows the entry; the target language and the text are fixed.
  const velloran_core::mt::TranslateOptions options{"es", {}, std::nullopt, family};
  const std::string prompt = velloran_core::mt::build_prompt(options, "Hello.");
  const velloran_llm::GenOptions gen{2, velloran_core::mt::kSampledTemperature,
                                     velloran_core::mt::kTopK, velloran_core::mt::kTopP,
                                     velloran_core::mt::kSeed};
  (void)session.generate(prompt, gen, [](std::string_view) {});
}

platform::Result<LoadedEngine, SetupFailure> set_up(const Context& context, SharedStatus& status,
                                                    std::optional<std::string_view>& chosen) {
  set_status(*context.events, status, "loading", std::nullopt, std::nullopt);

  auto engine_dir = providers::engine_dir();
  if (!engine_dir) return failure(engine_dir.error());
  const settings::Settings settings = settings::load();

  // The entry and its file; TRANSLATE_LLM_MODEL replaces the file unchecked.
  const std::optional<std::string> model_override = platform::env("TRANSLATE_LLM_MODEL");
  // Picking the file: a usable entry takes the override, else its installed file, else fails with
  // NO_MODEL. An unusable entry needs the override, and spec then falls back to spec_or_default of
  // the setting.
  const models::ModelSpec* spec = models::usable(settings.model);
  fs::path model_path;
  if (spec != nullptr) {
    if (model_override) {
      model_path = *model_override;
    } else if (auto installed = models::installed_path(spec->file)) {
      model_path = *installed;
    } else {
      return failure(kNoModel);
    }
  } else {
    if (!model_override) return failure(kNoModel);
    model_path = *model_override;
    spec = &models::spec_or_default(settings.model);
  }

  const providers::ProviderInfo info = providers::info();
  const gpu::Hardware& hardware = gpu::hardware();
  // The Vulkan and CUDA providers report their own VRAM figure; any other provider uses the
  // hardware figure.
  const std::uint64_t vram = info.selected == Provider::Vulkan ? info.vulkanVramMb
                             : info.selected == Provider::Cuda ? info.cudaVramMb
                                                               : hardware.vramMb;
  // The installed state and tiers of the "good" entry go into the plan, so that plan_setup can
  // choose it over the selected one.
  const models::ModelSpec& good = models::spec_or_default("good");
  const std::optional<fs::path> good_file = models::installed_path(good.file);

  SetupInputs inputs;
  inputs.entry = spec->id;
  inputs.provider = info.selected;
  inputs.vram_mb = vram;
  inputs.ram_mb = hardware.ramMb;
  inputs.gpu_layers_env = platform::env("TRANSLATE_GPU_LAYERS");
  inputs.parallel_env = platform::env("TRANSLATE_PARALLEL");
  inputs.processors = velloran_llm::available_processors();
  inputs.good_installed = good_file.has_value();
  inputs.tier_layers = models::tier(*spec, vram, hardware.ramMb).gpuLayers;
  inputs.good_tier_layers = models::tier(good, vram, hardware.ramMb).gpuLayers;
  const std::optional<SetupPlan> plan = plan_setup(inputs);
  if (!plan) return failure(kNoModel);
  // Entry and path switch together, so the load flag, prompt family and id all follow the file
  // that is actually loaded.
  if (plan->use_good_file) {
    spec = &good;
    model_path = *good_file;
  }

  // chosen is set before any loading, so an exception from here on still carries the entry id
  // through set_up_engine.
  chosen = spec->id;
  set_status(*context.events, status, "loading", std::nullopt, spec->id);

  auto engine = velloran_llm::Engine::load(*engine_dir);
  if (!engine) return failure(std::string(kLoadFailed) + engine.error().message(), spec->id);
  // The CUDA checks come after the engine is loaded and before the model, which is loaded on
  // backend_name of the selected provider.
  if (info.selected == Provider::Cuda) {
    if (auto ready = prepare_cuda(*engine, *engine_dir); !ready) {
      return failure(std::string(kLoadFailed) + ready.error(), spec->id);
    }
  }
  auto model = engine->load_model(model_path, plan->gpu_layers, spec->loadFlag,
                                  backend_name(info.selected));
  if (!model) return failure(std::string(kLoadFailed) + model.error().message(), spec->id);
  // The plan's parallel count sizes the session and is also returned in LoadedEngine.
  auto session = model->session_opts({plan->n_ctx, plan->parallel, plan->flash});
  if (!session) return failure(std::string(kSessionFailed) + session.error().message(), spec->id);

  warm_up(*session, spec->family);
  set_status(*context.events, status, "ready", std::nullopt, spec->id);
  return LoadedEngine{std::move(*engine), std::move(*model), std::move(*session), spec->id,
                      spec->family, plan->parallel};
}

}  // namespace

platform::Result<LoadedEngine, SetupFailure> set_up_engine(const Context& context,
                                                           SharedStatus& status) {
  std::optional<std::string_view> chosen;
  try {
    return set_up(context, status, chosen);
  } catch (...) {
    // If set_up threw before choosing an entry, chosen is still empty and the failure names no
    // model. No status is set here; the caller reports "error".
    return failure(std::string(kLoadFailed) + exception_text(), chosen);
  }
}

}  // namespace velloran_desktop::worker
