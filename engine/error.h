// The engine library's one error type: a message shown to the user as is.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "platform/result.h"

namespace velloran_llm {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << error.message();
}

template <class T>
using Result = platform::Result<T, Error>;

inline platform::Failure<Error> fail(std::string message) {
  return {Error(std::move(message))};
}

}  // namespace velloran_llm
