// The sampler chain of one generation, freed with its engine's function.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/api.h"
#include "engine/session.h"

namespace velloran_llm {

struct SamplerFree {
  const Api* api;
  void operator()(llama_sampler* chain) const { api->llama_sampler_free(chain); }
};
using Sampler = std::unique_ptr<llama_sampler, SamplerFree>;

// Greedy for a temperature of 0 or less; otherwise top-k, top-p, temperature
// and a seeded draw, in that order.
Sampler make_sampler(const Api& api, const GenOptions& options, std::uint32_t seed);

}  // namespace velloran_llm
