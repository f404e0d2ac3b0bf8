/*
 * Owns one engine model handle together with the shared Api whose functions free it; moves hand
 * the handle over and leave the source empty, so exactly one object frees it.
 */
#include "engine/model.h"

#include <utility>

namespace velloran_llm {

Model::Model(std::shared_ptr<const Api> api, llama_model* model, bool cpu_only)
    : api_(std::move(api)),
      model_(model),
      vocab_(api_->llama_model_get_vocab(model)),
      cpu_only_(cpu_only) {}

Model::~Model() { release(); }

Model::Model(Model&& other) noexcept
    : api_(std::move(other.api_)),
      model_(std::exchange(other.model_, nullptr)),
      vocab_(std::exchange(other.vocab_, nullptr)),
      cpu_only_(other.cpu_only_) {}

Model& Model::operator=(Model&& other) noexcept {
  if (this != &other) {
    release();
    api_ = std::move(other.api_);
    model_ = std::exchange(other.model_, nullptr);
    vocab_ = std::exchange(other.vocab_, nullptr);
    cpu_only_ = other.cpu_only_;
  }
  return *this;
}

void Model::release() {
  // The handle is freed through api_ before api_ is reset, since the free function is reached
  // through it.
  if (model_ != nullptr) api_->llama_model_free(model_);
  model_ = nullptr;
  vocab_ = nullptr;
  api_.reset();
}

}  // namespace velloran_llm
