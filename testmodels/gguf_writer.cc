/*
 * Collects metadata entries as already-encoded bytes while counting them, and holds tensors until
 * serialize lays out the file: header, metadata, tensor descriptions with data offsets, then each
 * tensor's floats aligned to 32 bytes. serialize leaves the writer unchanged.
 */
#include "gguf_writer.h"

#include <bit>

namespace velloran_testmodels {
namespace {

constexpr uint64_t kAlignment = 32;  // GGUF's default, so no key is needed

enum ValueType : uint32_t {
  kUint32 = 4,
  kInt32 = 5,
  kFloat32 = 6,
  kBool = 7,
  kString = 8,
  kArray = 9,
};

constexpr uint32_t kTensorF32 = 0;

// Writes the lowest bytes of value least significant first, whatever the host order; 0x0102 with 4
// bytes gives 02 01 00 00.
void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_u32(std::string& out, uint32_t value) { put_le(out, value, 4); }
void put_u64(std::string& out, uint64_t value) { put_le(out, value, 8); }
void put_f32(std::string& out, float value) { put_u32(out, std::bit_cast<uint32_t>(value)); }

// A string is a u64 byte length followed by the bytes, with no terminator.
void put_string(std::string& out, const std::string& text) {
  put_u64(out, text.size());
  out += text;
}

void pad_to_alignment(std::string& out) {
  while (out.size() % kAlignment != 0) out.push_back('\0');
}

// Rounds up to a multiple of 32: 20 becomes 32, and 64 stays 64.
uint64_t padded(uint64_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

void GgufWriter::begin_key(const std::string& key, uint32_t type) {
  put_string(metadata_, key);
  put_u32(metadata_, type);
  ++key_count_;
}

void GgufWriter::add_string(const std::string& key, const std::string& value) {
  begin_key(key, kString);
  put_string(metadata_, value);
}

void GgufWriter::add_u32(const std::string& key, uint32_t value) {
  begin_key(key, kUint32);
  put_u32(metadata_, value);
}

void GgufWriter::add_f32(const std::string& key, float value) {
  begin_key(key, kFloat32);
  put_f32(metadata_, value);
}

void GgufWriter::add_bool(const std::string& key, bool value) {
  begin_key(key, kBool);
  metadata_.push_back(value ? 1 : 0);
}

void GgufWriter::add_strings(const std::string& key, const std::vector<std::string>& values) {
  begin_key(key, kArray);
  // An array entry records its element type and element count before the elements.
  put_u32(metadata_, kString);
  put_u64(metadata_, values.size());
  for (const std::string& value : values) put_string(metadata_, value);
}

void GgufWriter::add_i32s(const std::string& key, const std::vector<int32_t>& values) {
  begin_key(key, kArray);
  put_u32(metadata_, kInt32);
  put_u64(metadata_, values.size());
  for (int32_t value : values) put_u32(metadata_, static_cast<uint32_t>(value));
}

void GgufWriter::add_tensor(const std::string& name, std::vector<uint64_t> dims,
                            std::vector<float> data) {
  tensors_.push_back({name, std::move(dims), std::move(data)});
}

std::string GgufWriter::serialize() const {
  std::string out = "GGUF";
  put_u32(out, 3);
  put_u64(out, tensors_.size());
  put_u64(out, key_count_);
  out += metadata_;

  // Offsets count from the start of the data section, and each tensor's slot is rounded up to 32
  // bytes. A tensor of 5 floats (20 bytes) therefore puts the next offset at 32.
  uint64_t offset = 0;
  for (const Tensor& tensor : tensors_) {
    put_string(out, tensor.name);
    put_u32(out, static_cast<uint32_t>(tensor.dims.size()));
    for (uint64_t dim : tensor.dims) put_u64(out, dim);
    put_u32(out, kTensorF32);
    put_u64(out, offset);
    offset += padded(tensor.data.size() * sizeof(float));
  }

  for (const Tensor& tensor : tensors_) {
    // This padding matches the rounded offsets above; the first pad also aligns the start of the
    // data section.
    pad_to_alignment(out);
    for (float value : tensor.data) put_f32(out, value);
  }
  pad_to_alignment(out);
  return out;
}

}  // namespace velloran_testmodels
