/*
 * Writes a small synthetic llama-architecture GGUF model file whose sizes come from a
 * BenchModelShape, and returns an empty string on success or an error message. write_bench_model
 * builds a byte-level BPE vocabulary, lists every tensor, and serialises into one Bytes buffer the
 * header, 17 metadata keys and the tensor descriptors with 32-byte-aligned offsets. It then
 * streams each tensor's data in that same order. Norm weights are all 1.0; F16 weights come from a
 * fixed-seed Random, so every run writes identical bytes.
 */
#include "engine/bench/bench_model.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace velloran_llm::bench {
namespace {

enum : std::uint32_t { kU32 = 4, kI32 = 5, kF32 = 6, kBool = 7, kString = 8, kArray = 9 };
enum : std::uint32_t { kTensorF32 = 0, kTensorF16 = 1 };
constexpr std::uint64_t kAlignment = 32;

// Append-only byte buffer; values go in host byte order and strings carry a 64-bit length prefix
// with no terminator.
class Bytes {
 public:
  template <class T>
  void put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // x86-64 is little-endian, as GGUF
    out_.append(raw, sizeof(T));
  }
  void put_string(const std::string& text) {
    put<std::uint64_t>(text.size());
    out_ += text;
  }
  // Appends zero bytes until the total size is a multiple of alignment.
  void pad_to(std::uint64_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back('\0');
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

struct Tensor {
  std::string name;
  std::vector<std::uint64_t> dims;
  std::uint32_t type;
  std::uint64_t offset = 0;
  // Element count times element size: 2 bytes for F16, otherwise 4.
  std::uint64_t bytes() const {
    std::uint64_t n = 1;
    for (std::uint64_t dim : dims) n *= dim;
    return n * (type == kTensorF16 ? 2 : 4);
  }
};

// Encodes only code points below 0x800, as one or two bytes; byte_texts never goes above 323.
// Example: 0x100 gives 0xC4 0x80.
std::string utf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
  return out;
}

// GPT-2's bytes_to_unicode: printable Latin-1 bytes stand for themselves,
// the rest move to U+0100 and up in byte order.
std::vector<std::string> byte_texts() {
  std::vector<std::string> texts;
  char32_t next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    bool printable = (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) ||
                     (byte >= 0xAE && byte <= 0xFF);
    // Each of the 68 non-printable bytes takes the next code point from 256 on, so byte 0 maps to
    // U+0100.
    texts.push_back(utf8(printable ? static_cast<char32_t>(byte) : next++));
  }
  return texts;
}

// IEEE half precision of a small float, rounded toward zero.
std::uint16_t to_half(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  std::uint32_t sign = (bits >> 16) & 0x8000;
  // Rebiases the float exponent to the half-precision bias and keeps the top 10 mantissa bits.
  // Example: 1.0f has exponent field 127, giving 15 and 0x3C00.
  std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = (bits >> 13) & 0x3FF;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);  // too small: zero
  // Too-large values clamp to the largest finite half instead of infinity.
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7BFF);
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | mantissa);
}

class Random {
 public:
  // Uniform in [-scale, scale).
  float next(float scale) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits divided by 2^24 give [0, 1), which is mapped to [-1, 1) and then scaled.
    return (static_cast<float>(z >> 40) / static_cast<float>(1 << 24) * 2 - 1) * scale;
  }

 private:
  // A fixed seed makes the weight stream reproducible.
  std::uint64_t state_ = 20241215;
};

}  // namespace

std::string write_bench_model(const std::filesystem::path& file, const BenchModelShape& shape) {
  std::vector<std::string> bytes = byte_texts();
  // Byte tokens come first, so a byte's value is also its token id. The output.weight loop depends
  // on this.
  std::vector<std::string> tokens = bytes;
  std::vector<std::int32_t> types(tokens.size(), 1);
  std::vector<std::string> merges;
  std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char first : letters) {
    for (char second : letters) {
      // Each merge "x y" yields token "xy": 52*52 = 2704 merges. With the 256 byte tokens and the
      // end token, the vocabulary holds 2961 ids.
      merges.push_back(std::string{first, ' ', second});
      tokens.push_back(std::string{first, second});
      types.push_back(1);
    }
  }
  auto end_token = static_cast<std::uint32_t>(tokens.size());
  tokens.push_back("<|endoftext|>");
  types.push_back(3);
  const std::uint64_t n_vocab = tokens.size();
  const std::uint64_t E = shape.n_embd, F = shape.n_ff;
  // Head width times kv head count. Example: E=512, 8 heads, 2 kv heads gives 64*2 = 128. The
  // division truncates if E is not a multiple of n_head.
  const std::uint64_t kv = E / shape.n_head * shape.n_head_kv;

  std::vector<Tensor> tensors;
  // Dims are listed innermost first, so {E, n_vocab} is n_vocab rows of E values each.
  tensors.push_back({"token_embd.weight", {E, n_vocab}, kTensorF16});
  tensors.push_back({"output_norm.weight", {E}, kTensorF32});
  tensors.push_back({"output.weight", {E, n_vocab}, kTensorF16});
  for (std::uint32_t layer = 0; layer < shape.n_layer; ++layer) {
    std::string blk = "blk." + std::to_string(layer) + ".";
    tensors.push_back({blk + "attn_norm.weight", {E}, kTensorF32});
    tensors.push_back({blk + "ffn_norm.weight", {E}, kTensorF32});
    tensors.push_back({blk + "attn_q.weight", {E, E}, kTensorF16});
    tensors.push_back({blk + "attn_k.weight", {E, kv}, kTensorF16});
    tensors.push_back({blk + "attn_v.weight", {E, kv}, kTensorF16});
    tensors.push_back({blk + "attn_output.weight", {E, E}, kTensorF16});
    tensors.push_back({blk + "ffn_gate.weight", {E, F}, kTensorF16});
    tensors.push_back({blk + "ffn_up.weight", {E, F}, kTensorF16});
    tensors.push_back({blk + "ffn_down.weight", {F, E}, kTensorF16});
  }

  Bytes header;
  header.put<std::uint32_t>(0x46554747);  // "GGUF"
  header.put<std::uint32_t>(3);
  header.put<std::uint64_t>(tensors.size());
  // Must equal the number of key() calls below, or readers will misparse everything after the
  // metadata.
  const std::uint64_t n_keys = 17;
  header.put<std::uint64_t>(n_keys);
  auto key = [&](const std::string& name, std::uint32_t type) {
    header.put_string(name);
    header.put<std::uint32_t>(type);
  };
  // The comma operator runs left to right, so the type tag is always written before its value.
  key("general.architecture", kString), header.put_string("llama");
  key("general.name", kString), header.put_string("velloran throughput bench");
  key("llama.context_length", kU32), header.put<std::uint32_t>(8192);
  key("llama.embedding_length", kU32), header.put<std::uint32_t>(shape.n_embd);
  key("llama.block_count", kU32), header.put<std::uint32_t>(shape.n_layer);
  key("llama.feed_forward_length", kU32), header.put<std::uint32_t>(shape.n_ff);
  key("llama.attention.head_count", kU32), header.put<std::uint32_t>(shape.n_head);
  key("llama.attention.head_count_kv", kU32), header.put<std::uint32_t>(shape.n_head_kv);
  key("llama.attention.layer_norm_rms_epsilon", kF32), header.put<float>(1e-5f);
  key("tokenizer.ggml.model", kString), header.put_string("gpt2");
  key("tokenizer.ggml.pre", kString), header.put_string("default");
  // An array value is its element type, then a 64-bit count, then the elements.
  key("tokenizer.ggml.tokens", kArray), header.put<std::uint32_t>(kString);
  header.put<std::uint64_t>(tokens.size());
  for (const std::string& token : tokens) header.put_string(token);
  key("tokenizer.ggml.token_type", kArray), header.put<std::uint32_t>(kI32);
  header.put<std::uint64_t>(types.size());
  for (std::int32_t type : types) header.put<std::int32_t>(type);
  key("tokenizer.ggml.merges", kArray), header.put<std::uint32_t>(kString);
  header.put<std::uint64_t>(merges.size());
  for (const std::string& merge : merges) header.put_string(merge);
  // One token serves as both BOS and EOS, and add_bos is false, so none is prepended.
  key("tokenizer.ggml.bos_token_id", kU32), header.put<std::uint32_t>(end_token);
  key("tokenizer.ggml.eos_token_id", kU32), header.put<std::uint32_t>(end_token);
  key("tokenizer.ggml.add_bos_token", kBool), header.put<std::uint8_t>(0);

  std::uint64_t offset = 0;
  for (Tensor& tensor : tensors) {
    tensor.offset = offset;
    // Offsets are relative to the start of the data section, each rounded up to 32. Example: 400
    // bytes advance the offset by 416.
    offset += (tensor.bytes() + kAlignment - 1) / kAlignment * kAlignment;
    header.put_string(tensor.name);
    header.put<std::uint32_t>(static_cast<std::uint32_t>(tensor.dims.size()));
    for (std::uint64_t dim : tensor.dims) header.put<std::uint64_t>(dim);
    header.put<std::uint32_t>(tensor.type);
    header.put<std::uint64_t>(tensor.offset);
  }
  // Padding the header places the data section, and so every offset, on a 32-byte boundary.
  header.pad_to(kAlignment);

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot create " + file.string();
  out.write(header.str().data(), static_cast<std::streamsize>(header.str().size()));
  Random random;
  for (const Tensor& tensor : tensors) {
    // Equals the product of dims.
    std::uint64_t count = tensor.bytes() / (tensor.type == kTensorF16 ? 2 : 4);
    Bytes data;
    if (tensor.type == kTensorF32) {
      for (std::uint64_t i = 0; i < count; ++i) data.put<float>(1.0f);  // the norms
    } else {
      // Scaled so that activations neither vanish nor blow up through the layers.
      float scale = 1.7f / std::sqrt(static_cast<float>(tensor.dims[0]));
      bool output = tensor.name == "output.weight";
      for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t row = i / tensor.dims[0];
        // Rows of output.weight are vocabulary ids. Zeroing the end token and byte tokens 0x80 to
        // 0xFF makes their logits exactly 0 for any hidden state.
        bool silent = output && (row == end_token || (row >= 0x80 && row < 0x100));
        data.put<std::uint16_t>(silent ? 0 : to_half(random.next(scale)));
      }
    }
    // Each tensor's padding matches the rounding used when its offset was assigned, which keeps
    // the data in line with the descriptors.
    data.pad_to(kAlignment);
    out.write(data.str().data(), static_cast<std::streamsize>(data.str().size()));
  }
  out.close();
  // Checking after close also catches write failures that were still buffered.
  if (!out) return "cannot write " + file.string();
  return {};
}

}  // namespace velloran_llm::bench
