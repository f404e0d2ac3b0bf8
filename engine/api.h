// One binding of the engine libraries of one folder: the bound C functions
// and the open library handles. Created complete or not at all, never
// changed afterwards.
#pragma once

#include <ggml-backend.h>
#include <llama.h>

#include "engine/functions.h"

// The engine is loaded at run time, so a header from another release would
// silently corrupt every call that passes these structures by value.
static_assert(sizeof(llama_model_params) == 80, "llama.h does not match the engine release");
static_assert(sizeof(llama_context_params) == 160, "llama.h does not match the engine release");
static_assert(sizeof(llama_batch) == 56, "llama.h does not match the engine release");

namespace velloran_llm {

struct Api {
#define VELLORAN_LLM_FIELD(name, library) decltype(&::name) name = nullptr;
  VELLORAN_LLM_FUNCTIONS(VELLORAN_LLM_FIELD)
#undef VELLORAN_LLM_FIELD

  void* ggml = nullptr;
  void* ggml_base = nullptr;
  void* llama = nullptr;
};

}  // namespace velloran_llm
