// A stand-in for libllama.so that records the parameters of every model
// load, so a test can see what the binding hands to the engine.
#include <cstring>

#include "engine/stand_in_test_libs.h"

struct llama_model {
  int unused;
};

namespace {

StandInModelLoad last_load;
llama_model loaded_model;

}  // namespace

extern "C" {

const StandInModelLoad* stand_in_llama_last_load() { return &last_load; }

// Defaults that differ from every value a load may write, so a field that
// the load leaves alone shows.
struct llama_model_params llama_model_default_params(void) {
  llama_model_params params{};
  params.n_gpu_layers = 12345;
  params.use_extra_bufts = true;
  params.no_host = true;
  return params;
}

struct llama_model* llama_model_load_from_file(const char* path, struct llama_model_params params) {
  ++last_load.calls;
  std::strncpy(last_load.path, path, sizeof last_load.path - 1);
  last_load.params = params;
  last_load.devices_given = params.devices != nullptr;
  last_load.device_count = 0;
  for (std::size_t i = 0; params.devices != nullptr && i < 8 && params.devices[i] != nullptr; ++i) {
    last_load.devices[last_load.device_count++] = params.devices[i];
  }
  return &loaded_model;
}

const struct llama_vocab* llama_model_get_vocab(const struct llama_model*) { return nullptr; }
void llama_model_free(struct llama_model*) {}

}  // extern "C"
