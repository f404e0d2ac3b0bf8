// A small writer for GGUF version 3 files: metadata key/values, then tensor
// descriptions, then the aligned tensor data. Only what the test models use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velloran_testmodels {

class GgufWriter {
 public:
  void add_string(const std::string& key, const std::string& value);
  void add_u32(const std::string& key, uint32_t value);
  void add_f32(const std::string& key, float value);
  void add_bool(const std::string& key, bool value);
  void add_strings(const std::string& key, const std::vector<std::string>& values);
  void add_i32s(const std::string& key, const std::vector<int32_t>& values);

  // An f32 tensor; dims are in ggml order (first dimension varies fastest).
  void add_tensor(const std::string& name, std::vector<uint64_t> dims, std::vector<float> data);

  // The whole file; every number little-endian whatever the host.
  std::string serialize() const;

 private:
  struct Tensor {
    std::string name;
    std::vector<uint64_t> dims;
    std::vector<float> data;
  };

  void begin_key(const std::string& key, uint32_t type);

  std::string metadata_;
  uint64_t key_count_ = 0;
  std::vector<Tensor> tensors_;
};

}  // namespace velloran_testmodels
