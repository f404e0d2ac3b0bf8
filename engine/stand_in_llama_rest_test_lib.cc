// The rest of the stand-in llama: every other function of the binding
// table, as an empty stub that nothing in the device tests calls (apart
// from llama_backend_init, which takes and returns nothing).
#include "engine/functions.h"

#define llama_model_default_params llama_model_default_params_is_recorded
#define llama_model_load_from_file llama_model_load_from_file_is_recorded
#define llama_model_get_vocab llama_model_get_vocab_is_recorded
#define llama_model_free llama_model_free_is_recorded

#define VELLORAN_LLM_STUB(name, library) VELLORAN_LLM_STUB_##library(name)
#define VELLORAN_LLM_STUB_llama(name) extern "C" void name() {}
#define VELLORAN_LLM_STUB_ggml(name)
#define VELLORAN_LLM_STUB_ggml_base(name)
VELLORAN_LLM_FUNCTIONS(VELLORAN_LLM_STUB)
