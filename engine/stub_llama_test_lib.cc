// A stand-in "llama" library for the binding tests: it exports every llama
// function of the binding table as an empty stub, except one, so that a
// folder holding it must fail to bind with that function's name.
#include "engine/functions.h"

#define llama_memory_seq_keep llama_memory_seq_keep_is_missing

#define VELLORAN_LLM_STUB(name, library) VELLORAN_LLM_STUB_##library(name)
#define VELLORAN_LLM_STUB_llama(name) extern "C" void name() {}
#define VELLORAN_LLM_STUB_ggml(name)
#define VELLORAN_LLM_STUB_ggml_base(name)
VELLORAN_LLM_FUNCTIONS(VELLORAN_LLM_STUB)
