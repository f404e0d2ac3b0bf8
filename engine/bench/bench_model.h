// A llama-architecture GGUF model with random f16 weights, big enough that
// decoding is bound by memory bandwidth as with real models. Written at bench
// time; nothing about it is meant to produce sensible text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velloran_llm::bench {

struct BenchModelShape {
  std::uint32_t n_embd = 1024;
  std::uint32_t n_layer = 12;
  std::uint32_t n_head = 16;
  std::uint32_t n_head_kv = 4;
  std::uint32_t n_ff = 3072;
};

// Writes the model; returns an error text, empty on success. The vocabulary
// is GPT-2 byte-level BPE: the 256 bytes, every pair of ASCII letters as one
// merged token, then "<|endoftext|>". The output rows of the end token and of
// the bytes 80-FF are zero, so that their logits sit in the middle of the
// others and are never chosen: every generation is ASCII and runs to its
// token limit.
std::string write_bench_model(const std::filesystem::path& file, const BenchModelShape& shape);

}  // namespace velloran_llm::bench
