/*
 * Binds the ggml and llama shared libraries of a folder into an Api table, once per canonical
 * folder, and builds device lists and models on it. Engine::load resolves the folder and returns a
 * cached binding if there is one. Otherwise it finds and opens the three libraries, silences their
 * logs unless VELLORAN_LLM_LOG is set, loads the backend plugins, binds every symbol and
 * initialises the backend. OpenLibraries holds the handles until the binding is cached, so any
 * failure before then closes them. Device listing and CUDA loading run under the cache mutex,
 * which model loads also take when they name a backend.
 */
#include "engine/engine.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "engine/library.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_llm {
namespace {

// The process-wide binding cache. Its mutex is the engine lock: it serialises
// engine loads, CUDA backend loads, device listings and model loads that name
// a backend. Entries are never removed.
struct Engines {
  std::mutex lock;
  std::map<std::filesystem::path, std::shared_ptr<const Api>> bound;
};

Engines& engines() {
  // Never deleted: no destructor runs at exit, so cached bindings stay valid until the process
  // ends.
  static auto* cache = new Engines;  // lives until the process ends
  return *cache;
}

// Discards every message; it is installed as the logger when no engine log is wanted.
void silent_log(ggml_log_level, const char*, void*) {}

// Library handles opened so far by one load; closed unless the load succeeds.
struct OpenLibraries {
  void* ggml = nullptr;
  void* ggml_base = nullptr;
  void* llama = nullptr;

  // Closes in the reverse of the open order (the order is ggml-base, ggml, llama), so each library
  // is closed before the libraries it depends on.
  ~OpenLibraries() {
    for (void* handle : {llama, ggml, ggml_base}) {
      if (handle != nullptr) dlclose(handle);
    }
  }
  // Called once the binding is cached: the handles then stay open for the process, because the
  // Api's function pointers point into them.
  void release() { ggml = ggml_base = llama = nullptr; }
};

void silence_engine_log(const std::filesystem::path& folder, const OpenLibraries& libs) {
  // Any value of the variable, even an empty one, keeps the engine's own log; only an unset
  // variable silences it. A missing setter symbol is skipped, not treated as an error.
  if (platform::env("VELLORAN_LLM_LOG")) return;
  using LogSet = void (*)(ggml_log_callback, void*);
  if (auto set = reinterpret_cast<LogSet>(dlsym(libs.llama, "llama_log_set"))) set(silent_log, nullptr);
  // ggml-base keeps its own logger; reach it through a handle of its own,
  // which stays open for as long as the logger is set.
  if (auto file = find_lib(folder, "ggml-base")) {
    if (auto base = load_library(*file); base.ok()) {
      if (auto set = reinterpret_cast<LogSet>(dlsym(*base, "ggml_log_set"))) set(silent_log, nullptr);
    }
  }
  if (auto set = reinterpret_cast<LogSet>(dlsym(libs.ggml, "ggml_log_set"))) set(silent_log, nullptr);
}

Result<void> load_backends(const std::filesystem::path& folder, const OpenLibraries& libs) {
  using LoadAll = void (*)(const char*);
  // Clears any stale loader error, so that loader_error describes the failure of this lookup.
  dlerror();
  auto load_all = reinterpret_cast<LoadAll>(dlsym(libs.ggml, "ggml_backend_load_all_from_path"));
  if (load_all == nullptr) {
    return fail("missing symbol ggml_backend_load_all_from_path: " + loader_error());
  }
  std::string text = platform::path_to_text(folder);
  // An embedded NUL would cut the C string short and name another folder, so such a path is
  // refused.
  if (text.find('\0') != std::string::npos) return fail("dll dir contains NUL");
  // The call reports nothing back; which plugins loaded shows only in later device listings.
  load_all(text.c_str());
  return {};
}

Result<void> bind_functions(const OpenLibraries& libs, Api* api) {
  api->ggml = libs.ggml;
  api->ggml_base = libs.ggml_base;
  api->llama = libs.llama;
// For each listed function: clear the loader error, look the symbol up in the named library, and
// fail with its name at the first one missing, leaving the Api only partly filled.
#define VELLORAN_LLM_BIND(name, library)                                       \
  dlerror();                                                                   \
  api->name = reinterpret_cast<decltype(api->name)>(dlsym(libs.library, #name)); \
  if (api->name == nullptr) return fail("missing symbol " #name ": " + loader_error());
  VELLORAN_LLM_FUNCTIONS(VELLORAN_LLM_BIND)
#undef VELLORAN_LLM_BIND
  return {};
}

// The GPU devices with their engine handles; the caller holds the engine lock.
struct Device {
  ggml_backend_dev_t handle;
  DeviceInfo info;
};

// Walks the registry's devices and keeps the GPU and integrated-GPU ones. A null name or
// description becomes empty text, and memory is the total, not the free amount.
std::vector<Device> list_gpu_devices(const Api& api) {
  std::vector<Device> devices;
  std::size_t n = api.ggml_backend_dev_count();
  for (std::size_t i = 0; i < n; ++i) {
    ggml_backend_dev_t dev = api.ggml_backend_dev_get(i);
    auto type = api.ggml_backend_dev_type(dev);
    if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
    std::size_t free = 0, total = 0;
    api.ggml_backend_dev_memory(dev, &free, &total);
    const char* name = api.ggml_backend_reg_name(api.ggml_backend_dev_backend_reg(dev));
    const char* description = api.ggml_backend_dev_description(dev);
    DeviceInfo info;
    info.backend = platform::to_utf8_lossy(name ? name : "");
    info.description = platform::to_utf8_lossy(description ? description : "");
    info.memory = total;
    info.integrated = api.ggml_backend_dev_type(dev) == GGML_BACKEND_DEVICE_TYPE_IGPU;
    devices.push_back({dev, std::move(info)});
  }
  return devices;
}

bool has_cuda_device(const Api& api) {
  for (const auto& device : list_gpu_devices(api)) {
    // An exact, case-sensitive match on the registry name, unlike choose_device.
    if (device.info.backend == "CUDA") return true;
  }
  return false;
}

constexpr const char* kCudaFailure =
    "CUDA could not initialize. Check the NVIDIA driver or choose Vulkan / CPU.";

}  // namespace

Result<Engine> Engine::load(const std::filesystem::path& folder) {
  std::error_code ec;
  // Resolving symlinks and relative parts gives every path to one folder the same cache key; a
  // missing folder fails here with the system's text.
  auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return fail(ec.message());

  Engines& cache = engines();
  // Held for the whole load, so two threads asking for the same folder bind it only once.
  std::lock_guard hold(cache.lock);
  if (auto it = cache.bound.find(canonical); it != cache.bound.end()) return Engine(it->second);

  // Find all three files first so a missing one is reported in the order
  // ggml, ggml-base, llama; then open them in dependency order, so that each
  // library's own dependencies resolve to the copies in this folder.
  std::filesystem::path files[3];
  const char* names[3] = {"ggml", "ggml-base", "llama"};
  for (int i = 0; i < 3; ++i) {
    auto file = find_lib(canonical, names[i]);
    if (!file) {
      return fail(platform::library_file(names[i]) + " not found in " +
                  platform::path_to_text(canonical));
    }
    files[i] = *file;
  }
  OpenLibraries libs;
  for (auto [slot, file] : {std::pair{&libs.ggml_base, files[1]}, std::pair{&libs.ggml, files[0]},
                            std::pair{&libs.llama, files[2]}}) {
    auto handle = load_library(file);
    // An early return here closes the handles opened so far through ~OpenLibraries.
    if (!handle.ok()) return fail(handle.error().message());
    *slot = *handle;
  }

  // Runs before load_backends, so messages from loading the backend plugins are already silenced.
  silence_engine_log(canonical, libs);
  if (auto loaded = load_backends(canonical, libs); !loaded.ok()) return fail(loaded.error().message());

  auto api = std::make_shared<Api>();
  // A failure here returns before the binding is cached, so a later load of the same folder tries
  // again from the start.
  if (auto bound = bind_functions(libs, api.get()); !bound.ok()) return fail(bound.error().message());
  api->llama_backend_init();

  // Only from here on are the handles kept open after return, and the binding becomes the folder's
  // for the rest of the process.
  libs.release();
  cache.bound.emplace(canonical, api);
  return Engine(std::move(api));
}

Result<void> Engine::load_cuda_backend(const std::filesystem::path& folder) const {
  std::lock_guard hold(engines().lock);
  // If a CUDA device is already listed, nothing is loaded.
  if (has_cuda_device(*api_)) return {};
  std::string text = platform::path_to_text(folder / platform::library_file("ggml-cuda"));
  if (text.find('\0') != std::string::npos) return fail("CUDA path contains NUL");
  if (api_->ggml_backend_load(text.c_str()) == nullptr) return fail(kCudaFailure);
  // The library can load and still offer no CUDA device; both failures give the same message.
  if (!has_cuda_device(*api_)) return fail(kCudaFailure);
  return {};
}

std::vector<DeviceInfo> Engine::gpu_devices() const {
  std::lock_guard hold(engines().lock);
  std::vector<DeviceInfo> infos;
  for (auto& device : list_gpu_devices(*api_)) infos.push_back(std::move(device.info));
  return infos;
}

Result<Model> Engine::load_model(const std::filesystem::path& file, std::int32_t gpu_layers,
                                 bool load_flag, std::optional<std::string_view> backend) const {
  // Stays empty unless a backend is named; when one is, the lock covers both the device choice and
  // the load itself.
  std::unique_lock<std::mutex> hold;
  if (backend) hold = std::unique_lock(engines().lock);

  llama_model_params params = api_->llama_model_default_params();
  ggml_backend_dev_t chosen[2] = {nullptr, nullptr};
  bool cpu_only = false;
  if (backend && platform::equals_ignoring_ascii_case(*backend, "cpu")) {
    params.devices = chosen;  // only the terminating null: offload nothing
    // Forced to 0, so a request of -1 still offloads nothing.
    gpu_layers = 0;
    cpu_only = true;
  } else if (backend) {
    auto devices = list_gpu_devices(*api_);
    std::vector<DeviceInfo> infos;
    for (const auto& device : devices) infos.push_back(device.info);
    auto pick = choose_device(infos, *backend);
    if (!pick) return fail(std::string(*backend) + " is unavailable; choose another execution provider");
    // chosen[1] stays null, so the device list stays terminated after this one entry.
    chosen[0] = devices[*pick].handle;
    params.devices = chosen;
  }

  std::string path = platform::path_to_text(file);
  if (path.find('\0') != std::string::npos) return fail("model path contains NUL");
  params.n_gpu_layers = gpu_layers;
  params.use_extra_bufts = load_flag;

  llama_model* model = api_->llama_model_load_from_file(path.c_str(), params);
  // The engine's own reason is not passed on; the message carries only the path.
  if (model == nullptr) return fail("failed to load model " + path);
  return Model(api_, model, cpu_only);
}

}  // namespace velloran_llm
