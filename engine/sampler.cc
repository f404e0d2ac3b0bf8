/*
 * Builds the sampler chain for one generation; the chain takes the samplers added to it and is
 * freed through the engine's function by SamplerFree.
 */
#include "engine/sampler.h"

namespace velloran_llm {

Sampler make_sampler(const Api& api, const GenOptions& options, std::uint32_t seed) {
  Sampler chain(api.llama_sampler_chain_init(api.llama_sampler_chain_default_params()),
                SamplerFree{&api});
  // The seed is unused here, so greedy output never depends on it.
  if (options.temperature <= 0) {
    api.llama_sampler_chain_add(chain.get(), api.llama_sampler_init_greedy());
    return chain;
  }
  api.llama_sampler_chain_add(chain.get(), api.llama_sampler_init_top_k(options.top_k));
  api.llama_sampler_chain_add(chain.get(), api.llama_sampler_init_top_p(options.top_p, 1));
  api.llama_sampler_chain_add(chain.get(), api.llama_sampler_init_temp(options.temperature));
  api.llama_sampler_chain_add(chain.get(), api.llama_sampler_init_dist(seed));
  return chain;
}

}  // namespace velloran_llm
