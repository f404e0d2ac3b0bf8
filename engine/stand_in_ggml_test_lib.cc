// A stand-in for libggml.so and libggml-base.so (one file copied under both
// names) that reports whatever GPU devices a test gives it, so the device
// paths can be checked on a machine without CUDA or Metal.
#include <deque>
#include <string>

#include "engine/stand_in_test_libs.h"

struct ggml_backend_reg {
  std::string name;
};

struct ggml_backend_device {
  ggml_backend_reg reg;
  std::string description;
  std::size_t memory;
  enum ggml_backend_dev_type type;
};

namespace {

// A deque keeps the handles valid while devices are added.
std::deque<ggml_backend_device> devices;
std::string offered_on_load;
bool offers_on_load = false;
int load_calls = 0;
std::string last_load_path;

}  // namespace

extern "C" {

void stand_in_ggml_add_device(const char* backend, const char* description, std::size_t memory,
                              enum ggml_backend_dev_type type) {
  devices.push_back({{backend}, description, memory, type});
}

void stand_in_ggml_offer_on_load(const char* backend) {
  offers_on_load = backend != nullptr;
  offered_on_load = backend != nullptr ? backend : "";
}

int stand_in_ggml_load_calls() { return load_calls; }
const char* stand_in_ggml_last_load_path() { return last_load_path.c_str(); }

size_t ggml_backend_dev_count(void) { return devices.size(); }
ggml_backend_dev_t ggml_backend_dev_get(size_t index) { return &devices.at(index); }

ggml_backend_reg_t ggml_backend_load(const char* path) {
  ++load_calls;
  last_load_path = path;
  if (!offers_on_load) return nullptr;
  devices.push_back({{offered_on_load}, "loaded", 1 << 30, GGML_BACKEND_DEVICE_TYPE_GPU});
  return &devices.back().reg;
}

void ggml_backend_load_all_from_path(const char*) {}

// The ggml-base part: only reads the device the handle points to.
enum ggml_backend_dev_type ggml_backend_dev_type(ggml_backend_dev_t device) { return device->type; }
ggml_backend_reg_t ggml_backend_dev_backend_reg(ggml_backend_dev_t device) { return &device->reg; }
const char* ggml_backend_reg_name(ggml_backend_reg_t reg) { return reg->name.c_str(); }
const char* ggml_backend_dev_description(ggml_backend_dev_t device) { return device->description.c_str(); }
void ggml_backend_dev_memory(ggml_backend_dev_t device, size_t* free, size_t* total) {
  *free = device->memory / 2;
  *total = device->memory;
}

}  // extern "C"
