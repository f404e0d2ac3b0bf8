// The engine: the bound llama.cpp/ggml libraries of one folder, shared by
// every caller in the process that asks for the same folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/api.h"
#include "engine/devices.h"
#include "engine/error.h"
#include "engine/model.h"

namespace velloran_llm {

class Engine {
 public:
  // The binding of the folder's engine libraries, loaded on the first request
  // for that folder and cached for the life of the process.
  static Result<Engine> load(const std::filesystem::path& folder);

  // Makes sure a "CUDA" device is offered, loading libggml-cuda.so from the
  // folder when it is not.
  Result<void> load_cuda_backend(const std::filesystem::path& folder) const;

  // The GPU and integrated-GPU devices in the engine's order.
  std::vector<DeviceInfo> gpu_devices() const;

  // Loads a GGUF model. gpu_layers -1 offloads every layer. A backend name
  // places the model on that backend's best device ("cpu" in any case: none).
  Result<Model> load_model(const std::filesystem::path& file, std::int32_t gpu_layers,
                           bool load_flag, std::optional<std::string_view> backend) const;

  const Api& api() const { return *api_; }

 private:
  explicit Engine(std::shared_ptr<const Api> api) : api_(std::move(api)) {}

  std::shared_ptr<const Api> api_;
};

}  // namespace velloran_llm
