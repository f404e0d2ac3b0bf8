// The device paths that need CUDA or Metal, pinned with stand-in engine
// libraries: a ggml that reports the devices a test gives it and a llama
// that records what a model load receives.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/stand_in_test_libs.h"

namespace velloran_llm {
namespace {

namespace fs = std::filesystem;

// One device for the test ggml library to report; the four fields go to stand_in_ggml_add_device
// in this order, so the brace lists in the tests follow it.
struct StandInDevice {
  const char* backend;
  const char* description;
  std::size_t memory;
  enum ggml_backend_dev_type type;
};

// A folder of stand-in libraries, bound, with the given devices.
class StandInEngine {
 public:
  // Copies the libraries into a fresh folder and loads the engine from it. Devices are registered
  // only after the load succeeds; on a failed load the handles stay null and ok() is false.
  explicit StandInEngine(const std::vector<StandInDevice>& devices) {
    // The process id together with this counter gives each instance its own folder, so the
    // per-case engines below and parallel test processes never share files.
    static std::atomic<int> count{0};
    dir_ = fs::temp_directory_path() /
           ("velloran-stand-in-" + std::to_string(getpid()) + "-" + std::to_string(count++));
    // Removes leftovers with the same name, since copy_file with default options fails when the
    // target already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(STAND_IN_GGML_LIBRARY, dir_ / "libggml.so");
    fs::copy_file(STAND_IN_GGML_LIBRARY, dir_ / "libggml-base.so");
    fs::copy_file(STAND_IN_LLAMA_LIBRARY, dir_ / "libllama.so");
    auto loaded = Engine::load(dir_);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    if (!loaded.ok()) return;
    engine_.emplace(std::move(loaded).value());
    // The handles the engine opened: same files, so the same copies.
    ggml_ = dlopen((fs::canonical(dir_) / "libggml.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    llama_ = dlopen((fs::canonical(dir_) / "libllama.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // With RTLD_NOLOAD, dlopen returns null unless the file is already open, so a null here means
    // the engine did not bind from this folder.
    EXPECT_NE(ggml_, nullptr);
    EXPECT_NE(llama_, nullptr);
    for (const StandInDevice& d : devices) {
      control<decltype(&stand_in_ggml_add_device)>(ggml_, "stand_in_ggml_add_device")(
          d.backend, d.description, d.memory, d.type);
    }
  }
  // Each successful NOLOAD dlopen added a reference, so each handle is closed once; the folder is
  // removed even when binding failed.
  ~StandInEngine() {
    if (ggml_ != nullptr) dlclose(ggml_);
    if (llama_ != nullptr) dlclose(llama_);
    fs::remove_all(dir_);
  }

  // The accessors below dereference engine_ and the handles without checks, so each test asserts
  // this first.
  bool ok() const { return engine_.has_value() && ggml_ != nullptr && llama_ != nullptr; }
  const Engine& engine() const { return *engine_; }
  const fs::path& dir() const { return dir_; }

  void offer_on_load(const char* backend) const {
    control<decltype(&stand_in_ggml_offer_on_load)>(ggml_, "stand_in_ggml_offer_on_load")(backend);
  }
  int load_calls() const {
    return control<decltype(&stand_in_ggml_load_calls)>(ggml_, "stand_in_ggml_load_calls")();
  }
  std::string last_load_path() const {
    return control<decltype(&stand_in_ggml_last_load_path)>(ggml_, "stand_in_ggml_last_load_path")();
  }
  // Returns the same pointer that ggml_backend_dev_get gives the engine, so device lists handed to
  // a model load can be compared by identity.
  ggml_backend_dev_t device(std::size_t index) const {
    return control<decltype(&ggml_backend_dev_get)>(ggml_, "ggml_backend_dev_get")(index);
  }
  // A reference to the llama library's static record, which the next load_model overwrites.
  const StandInModelLoad& last_model_load() const {
    return *control<decltype(&stand_in_llama_last_load)>(llama_, "stand_in_llama_last_load")();
  }

 private:
  // Looks up an exported function in one of the opened libraries; a missing symbol fails the test,
  // and null is returned.
  template <class F>
  static F control(void* library, const char* name) {
    auto f = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  fs::path dir_;
  std::optional<Engine> engine_;
  void* ggml_ = nullptr;
  void* llama_ = nullptr;
};

// Flattens a DeviceInfo into one string, so a mismatch in EXPECT_EQ on vectors shows every field;
// memory appears as a plain number.
std::string text(const DeviceInfo& d) {
  return d.backend + "|" + d.description + "|" + std::to_string(d.memory) + "|" +
         (d.integrated ? "integrated" : "discrete");
}

// Of the six devices, only the integrated one and the two GPU-type ones are expected back, in the
// order given; the CPU, accelerator and meta devices are dropped, and only the IGPU reads as
// integrated.
TEST(StandInDevices, GpuDevicesMapTheEnginesFields) {
  StandInEngine stand_in({
      {"CPU", "the processor", 64ull << 30, GGML_BACKEND_DEVICE_TYPE_CPU},
      {"Vulkan", "Intel UHD", 2ull << 30, GGML_BACKEND_DEVICE_TYPE_IGPU},
      {"BLAS", "accelerator", 1ull << 30, GGML_BACKEND_DEVICE_TYPE_ACCEL},
      {"CUDA", "RTX 4090", 24ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU},
      {"Meta", "split", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_META},
      {"Metal", "M\xFF", 16ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU},
  });
  ASSERT_TRUE(stand_in.ok());
  // The test ggml library reports free memory as half the total, for example 12 GiB of the CUDA
  // device's 24 GiB, so the expected figures show which of the two the engine copies.
  const std::vector<std::string> expected = {
      text({"Vulkan", "Intel UHD", 2ull << 30, true}),
      text({"CUDA", "RTX 4090", 24ull << 30, false}),  // total memory, not free
      text({"Metal", "M\xEF\xBF\xBD", 16ull << 30, false}),
  };
  std::vector<std::string> listed;
  for (const DeviceInfo& d : stand_in.engine().gpu_devices()) listed.push_back(text(d));
  EXPECT_EQ(listed, expected);
}

// The cases show that no load is tried when a device whose backend is exactly "CUDA" already
// exists (zero calls). Otherwise exactly one load is tried, and it succeeds only if the load
// brings an upper-case "CUDA" device; a lower-case one still counts as missing.
TEST(StandInDevices, CudaBackendLoadsOnlyWithoutAnUpperCaseCudaDevice) {
  constexpr const char* kFailure =
      "CUDA could not initialize. Check the NVIDIA driver or choose Vulkan / CPU.";
  struct Case {
    const char* name;
    std::vector<StandInDevice> devices;
    const char* offered;  // the backend that ggml_backend_load brings, if any
    int loads;
    const char* error;    // null: success
  } cases[] = {
      {"present", {{"CUDA", "RTX", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU}}, nullptr, 0, nullptr},
      {"lower case loads", {{"cuda", "RTX", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU}}, "CUDA", 1, nullptr},
      {"lower case, load fails", {{"cuda", "RTX", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU}}, nullptr, 1,
       kFailure},
      {"loaded but no CUDA device", {}, "cuda", 1, kFailure},
      {"none, then loaded", {}, "CUDA", 1, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh engine per case, because loads add devices to the library's list and raise its call
    // counter.
    StandInEngine stand_in(c.devices);
    ASSERT_TRUE(stand_in.ok()) << c.name;
    // Null for the first and third cases, so ggml_backend_load returns null and adds no device.
    stand_in.offer_on_load(c.offered);
    const fs::path runtime = stand_in.dir() / "runtime";
    auto loaded = stand_in.engine().load_cuda_backend(runtime);
    EXPECT_EQ(stand_in.load_calls(), c.loads) << c.name;
    // The expected path lies inside a runtime folder that is never created; the test ggml library
    // only records the path it is given.
    if (c.loads > 0) {
      EXPECT_EQ(stand_in.last_load_path(), (runtime / "libggml-cuda.so").string()) << c.name;
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.name;
      EXPECT_EQ(loaded.error().message(), c.error) << c.name;
    }
  }
}

// Checks the llama_model_params that load_model builds. In the cases a GPU backend name is matched
// without regard to case and yields exactly one device, a discrete device before an integrated
// one; CPU gives zero GPU layers, no device list and a CPU-only model; with no backend, devices
// stay null and the layer count passes through.
TEST(StandInModelLoad, ParametersReachTheEngine) {
  StandInEngine stand_in({
      {"Vulkan", "integrated big", 16ull << 30, GGML_BACKEND_DEVICE_TYPE_IGPU},  // 0
      {"Vulkan", "discrete small", 4ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU},    // 1
      {"CUDA", "first", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU},               // 2
      {"CUDA", "second", 8ull << 30, GGML_BACKEND_DEVICE_TYPE_GPU},              // 3
  });
  ASSERT_TRUE(stand_in.ok());
  struct Case {
    std::optional<std::string_view> backend;
    std::int32_t layers;
    bool flag;
    bool devices_given;
    std::optional<std::size_t> device;  // index of the one device handed over
    std::int32_t expected_layers;
    bool cpu_only;
  } cases[] = {
      {"vulkan", 33, true, true, 1, 33, false},  // discrete before integrated
      {"CUDA", -1, false, true, 3, -1, false},   // equal pairs: the later one
      {"CPU", -1, true, true, std::nullopt, 0, true},
      {"cpu", 20, false, true, std::nullopt, 0, true},
      {std::nullopt, -1, true, false, std::nullopt, -1, false},  // the engine chooses
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.backend.value_or("(none)")) + (c.flag ? " flag" : " no flag");
    // m.gguf is never created; the test llama library records the path and returns a model, so
    // only what load_model passes on is checked.
    auto model = stand_in.engine().load_model(stand_in.dir() / "m.gguf", c.layers, c.flag, c.backend);
    ASSERT_TRUE(model.ok()) << label << ": " << model.error();
    EXPECT_EQ(model->cpu_only(), c.cpu_only) << label;
    const StandInModelLoad& load = stand_in.last_model_load();
    EXPECT_EQ(std::string(load.path), (stand_in.dir() / "m.gguf").string()) << label;
    EXPECT_EQ(load.devices_given, c.devices_given) << label;
    EXPECT_EQ(load.device_count, c.device ? 1u : 0u) << label;
    if (c.device) {
      EXPECT_EQ(load.devices[0], stand_in.device(*c.device)) << label;
    }
    // The library's default of 12345 would show here if the engine left n_gpu_layers alone; -1
    // passes through for GPU backends and for no backend.
    EXPECT_EQ(load.params.n_gpu_layers, c.expected_layers) << label;
    // The loading flag is use_extra_bufts; the other booleans keep the
    // engine's defaults (load_mtp, the sixth in this release, included).
    EXPECT_EQ(load.params.use_extra_bufts, c.flag) << label;
    EXPECT_FALSE(load.params.load_mtp) << label;
    EXPECT_TRUE(load.params.no_host) << label;
    EXPECT_FALSE(load.params.vocab_only || load.params.check_tensors || load.params.no_alloc) << label;
  }
  // No Metal device was registered, so naming Metal yields this error.
  auto unavailable = stand_in.engine().load_model(stand_in.dir() / "m.gguf", -1, true, "Metal");
  ASSERT_FALSE(unavailable.ok());
  EXPECT_EQ(unavailable.error().message(), "Metal is unavailable; choose another execution provider");
}

}  // namespace
}  // namespace velloran_llm
