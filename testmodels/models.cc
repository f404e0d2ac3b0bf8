#include "models.h"

#include <cstdint>

#include "gguf_writer.h"
#include "vocab.h"

namespace velloran_testmodels {
namespace {

constexpr uint64_t kEmbd = 64;
constexpr uint64_t kLayers = 2;
constexpr uint64_t kHeads = 4;
constexpr uint64_t kKvHeads = 2;
constexpr uint64_t kKvWidth = kEmbd / kHeads * kKvHeads;
constexpr uint64_t kFeedForward = 128;
constexpr uint32_t kContextLength = 32768;

// splitmix64: a fixed, portable sequence (std:: distributions differ between
// standard libraries).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform in [-scale, scale); 24 bits are exact in a float.
  float uniform(float scale) {
    float unit = static_cast<float>(next() >> 40) / static_cast<float>(1 << 24);
    return (2.0f * unit - 1.0f) * scale;
  }

 private:
  uint64_t state_;
};

using Matrix = std::vector<float>;  // row-major: rows x columns, ggml dims {columns, rows}

Matrix zeros(uint64_t rows, uint64_t columns) { return Matrix(rows * columns, 0.0f); }

Matrix random_matrix(Random& random, uint64_t rows, uint64_t columns, float scale) {
  Matrix matrix(rows * columns);
  for (float& value : matrix) value = random.uniform(scale);
  return matrix;
}

// Everything that differs between the models: the weights.
struct Weights {
  Matrix token_embd;  // vocab rows of kEmbd
  Matrix output;      // vocab rows of kEmbd: row t scores token t
  struct Layer {
    Matrix q, k, v, attn_output, gate, up, down;
  };
  std::vector<Layer> layers;
};

std::string serialize_model(const std::string& name, const Vocab& vocab, Weights weights) {
  const uint64_t n_vocab = vocab.tokens.size();
  GgufWriter gguf;
  gguf.add_string("general.architecture", "llama");
  gguf.add_string("general.name", name);
  gguf.add_u32("llama.context_length", kContextLength);
  gguf.add_u32("llama.embedding_length", kEmbd);
  gguf.add_u32("llama.block_count", kLayers);
  gguf.add_u32("llama.feed_forward_length", kFeedForward);
  gguf.add_u32("llama.attention.head_count", kHeads);
  gguf.add_u32("llama.attention.head_count_kv", kKvHeads);
  gguf.add_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
  gguf.add_u32("llama.vocab_size", static_cast<uint32_t>(n_vocab));
  gguf.add_string("tokenizer.ggml.model", "gpt2");
  gguf.add_string("tokenizer.ggml.pre", "default");
  gguf.add_strings("tokenizer.ggml.tokens", vocab.tokens);
  gguf.add_i32s("tokenizer.ggml.token_type", vocab.types);
  gguf.add_strings("tokenizer.ggml.merges", vocab.merges);
  gguf.add_u32("tokenizer.ggml.bos_token_id", kTokenEnd);
  gguf.add_u32("tokenizer.ggml.eos_token_id", kTokenEnd);
  gguf.add_bool("tokenizer.ggml.add_bos_token", false);
  gguf.add_bool("tokenizer.ggml.add_eos_token", false);

  const std::vector<float> ones(kEmbd, 1.0f);
  gguf.add_tensor("token_embd.weight", {kEmbd, n_vocab}, std::move(weights.token_embd));
  gguf.add_tensor("output_norm.weight", {kEmbd}, ones);
  gguf.add_tensor("output.weight", {kEmbd, n_vocab}, std::move(weights.output));
  for (uint64_t i = 0; i < kLayers; ++i) {
    Weights::Layer& layer = weights.layers[i];
    const std::string prefix = "blk." + std::to_string(i) + ".";
    gguf.add_tensor(prefix + "attn_norm.weight", {kEmbd}, ones);
    gguf.add_tensor(prefix + "attn_q.weight", {kEmbd, kEmbd}, std::move(layer.q));
    gguf.add_tensor(prefix + "attn_k.weight", {kEmbd, kKvWidth}, std::move(layer.k));
    gguf.add_tensor(prefix + "attn_v.weight", {kEmbd, kKvWidth}, std::move(layer.v));
    gguf.add_tensor(prefix + "attn_output.weight", {kEmbd, kEmbd}, std::move(layer.attn_output));
    gguf.add_tensor(prefix + "ffn_norm.weight", {kEmbd}, ones);
    gguf.add_tensor(prefix + "ffn_gate.weight", {kEmbd, kFeedForward}, std::move(layer.gate));
    gguf.add_tensor(prefix + "ffn_up.weight", {kEmbd, kFeedForward}, std::move(layer.up));
    gguf.add_tensor(prefix + "ffn_down.weight", {kFeedForward, kEmbd}, std::move(layer.down));
  }
  return gguf.serialize();
}

Weights random_weights(uint64_t n_vocab, uint64_t seed) {
  Random random(seed);
  Weights weights;
  weights.token_embd = random_matrix(random, n_vocab, kEmbd, 1.0f);
  weights.output = random_matrix(random, n_vocab, kEmbd, 0.2f);
  for (uint64_t i = 0; i < kLayers; ++i) {
    weights.layers.push_back({random_matrix(random, kEmbd, kEmbd, 0.2f),
                              random_matrix(random, kKvWidth, kEmbd, 0.2f),
                              random_matrix(random, kKvWidth, kEmbd, 0.2f),
                              random_matrix(random, kEmbd, kEmbd, 0.2f),
                              random_matrix(random, kFeedForward, kEmbd, 0.2f),
                              random_matrix(random, kFeedForward, kEmbd, 0.2f),
                              random_matrix(random, kEmbd, kFeedForward, 0.2f)});
  }
  return weights;
}

// Layers whose attention output and feed-forward down projection are zero add
// nothing to the residual stream, so the last position still holds its token's
// embedding and the output matrix alone picks the next token.
Weights::Layer silent_layer() {
  return {zeros(kEmbd, kEmbd),        zeros(kKvWidth, kEmbd),    zeros(kKvWidth, kEmbd),
          zeros(kEmbd, kEmbd),        zeros(kFeedForward, kEmbd), zeros(kFeedForward, kEmbd),
          zeros(kEmbd, kFeedForward)};
}

// Each token's embedding is one unit vector naming its class; the output row
// of the wanted successor carries a 1 in that class's dimension.
Weights successor_weights(uint64_t n_vocab) {
  enum : uint64_t {
    kLetterClass = 0,  // 'a' + i uses dimension i
    kOtherClass = 26,
    kTildeClass = 27,
    kF09FClass = 28,
    k9880Class = 29,
  };
  auto class_of = [](uint64_t token) -> uint64_t {
    if (token >= 'a' && token <= 'z') return kLetterClass + (token - 'a');
    if (token == '~') return kTildeClass;
    if (token == kTokenF09F) return kF09FClass;
    if (token == kToken9880) return k9880Class;
    return kOtherClass;
  };

  Weights weights;
  weights.token_embd = zeros(n_vocab, kEmbd);
  for (uint64_t token = 0; token < n_vocab; ++token) {
    weights.token_embd[token * kEmbd + class_of(token)] = 1.0f;
  }

  weights.output = zeros(n_vocab, kEmbd);
  auto follow = [&](uint64_t token_class, uint64_t next) {
    weights.output[next * kEmbd + token_class] = 1.0f;
  };
  for (uint64_t letter = 0; letter < 25; ++letter) follow(kLetterClass + letter, 'a' + letter + 1);
  follow(kLetterClass + 25, kTokenEnd);
  follow(kOtherClass, 'a');
  follow(kTildeClass, kTokenF09F);
  follow(kF09FClass, kToken9880);
  follow(k9880Class, kTokenEnd);

  weights.layers = {silent_layer(), silent_layer()};
  return weights;
}

// Every embedding shares one large constant dimension that only the end
// token's output row weighs, so the end token wins whatever the prompt.
Weights always_end_weights(uint64_t n_vocab, uint64_t seed) {
  constexpr uint64_t kShared = kEmbd - 1;
  Weights weights = random_weights(n_vocab, seed);
  for (uint64_t token = 0; token < n_vocab; ++token) {
    float* embedding = &weights.token_embd[token * kEmbd];
    for (uint64_t d = 0; d < kShared; ++d) embedding[d] *= 0.05f;
    embedding[kShared] = 1.0f;
    float* output = &weights.output[token * kEmbd];
    output[kShared] = 0.0f;
  }
  float* end_row = &weights.output[kTokenEnd * kEmbd];
  for (uint64_t d = 0; d < kShared; ++d) end_row[d] = 0.0f;
  end_row[kShared] = 10.0f;
  for (Weights::Layer& layer : weights.layers) {
    layer.attn_output = zeros(kEmbd, kEmbd);
    layer.down = zeros(kEmbd, kFeedForward);
  }
  return weights;
}

// The right magic and version, then counts no file could hold and noise.
std::string corrupt_file() {
  std::string out = "GGUF";
  out += std::string("\x03\x00\x00\x00", 4);
  out += std::string(8, '\xFF');  // tensor count
  out += std::string(8, '\xFF');  // key count
  Random random(7);
  for (int i = 0; i < 64; ++i) out.push_back(static_cast<char>(random.next() & 0xFF));
  return out;
}

}  // namespace

std::vector<ModelFile> make_model_files() {
  const Vocab vocab = make_vocab();
  const uint64_t n_vocab = vocab.tokens.size();

  std::string successor = serialize_model("successor", vocab, successor_weights(n_vocab));
  // Cut inside the tensor data: the header reads, the weights are missing.
  std::string truncated = successor.substr(0, successor.size() / 2);

  return {
      {"random.gguf", serialize_model("random", vocab, random_weights(n_vocab, 20240601))},
      {"successor.gguf", std::move(successor)},
      {"always-end.gguf", serialize_model("always-end", vocab, always_end_weights(n_vocab, 99))},
      {"corrupt.gguf", corrupt_file()},
      {"truncated.gguf", std::move(truncated)},
  };
}

}  // namespace velloran_testmodels
