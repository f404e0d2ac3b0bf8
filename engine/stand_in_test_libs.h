// What the stand-in engine libraries of the device and model-loading tests
// let a test set and read. They replace libggml.so, libggml-base.so and
// libllama.so in a folder of the test's own; the test reaches their
// controls through the handles the engine opened.
#pragma once

#include <cstddef>

#include <ggml-backend.h>
#include <llama.h>

// One llama_model_load_from_file call as the stand-in llama saw it; the
// device list is copied, since the caller's array is gone after the call.
struct StandInModelLoad {
  int calls = 0;
  char path[512] = {};
  llama_model_params params = {};
  bool devices_given = false;  // params.devices was not null
  std::size_t device_count = 0;  // entries before the terminating null
  ggml_backend_dev_t devices[8] = {};
};

extern "C" {
// Stand-in ggml: adds a device to the engine's list.
void stand_in_ggml_add_device(const char* backend, const char* description, std::size_t memory,
                              enum ggml_backend_dev_type type);
// Stand-in ggml: what ggml_backend_load adds, a GPU device of `backend`;
// null (the start) makes the load fail.
void stand_in_ggml_offer_on_load(const char* backend);
int stand_in_ggml_load_calls();
const char* stand_in_ggml_last_load_path();
// Stand-in llama: the last model load.
const StandInModelLoad* stand_in_llama_last_load();
}
