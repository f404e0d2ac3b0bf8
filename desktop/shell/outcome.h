// What a command answers: one JSON value, or an error text that rejects the
// page's promise.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace shell {

using Json = nlohmann::json;

class Outcome {
 public:
  Outcome(std::nullptr_t) : text_("null") {}
  // Objects list their keys sorted, the JSON writer's rule...
  Outcome(const nlohmann::json& value) : text_(compact(value)) {}
  // ...unless the reply's record declares its own order.
  Outcome(const nlohmann::ordered_json& value) : text_(compact(value)) {}
  template <class E>
  Outcome(platform::Failure<E> failure) : text_(std::string(std::move(failure.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  // The reply as compact JSON text; only when ok().
  const std::string& json() const { return text_; }
  // The error text; only when !ok().
  const std::string& error() const { return text_; }

 private:
  // Invalid UTF-8 (a file name, say) is replaced rather than failing the reply.
  template <class J>
  static std::string compact(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
  }

  std::string text_;
  bool failed_ = false;
};

}  // namespace shell
