// A loaded model. Sessions made from it must be released before it.
#pragma once

#include <memory>

#include "engine/api.h"
#include "engine/error.h"

namespace velloran_llm {

class Session;
struct SessionOptions;

class Model {
 public:
  Model(std::shared_ptr<const Api> api, llama_model* model, bool cpu_only);
  ~Model();
  Model(Model&& other) noexcept;
  Model& operator=(Model&& other) noexcept;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const Api& api() const { return *api_; }
  const std::shared_ptr<const Api>& shared_api() const { return api_; }
  llama_model* handle() const { return model_; }
  const llama_vocab* vocab() const { return vocab_; }
  // True when the model was loaded for the CPU backend only.
  bool cpu_only() const { return cpu_only_; }

  // A new inference session (engine/session.h). The model must outlive it.
  Result<Session> session_opts(const SessionOptions& options) const;
  // session_opts with 8192 tokens, one sequence and the engine's flash choice.
  Result<Session> session() const;

 private:
  void release();

  std::shared_ptr<const Api> api_;
  llama_model* model_ = nullptr;
  const llama_vocab* vocab_ = nullptr;
  bool cpu_only_ = false;
};

}  // namespace velloran_llm
