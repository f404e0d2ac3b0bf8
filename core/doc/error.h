// Errors of the document module: a message over an optional cause.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace velloran_core::doc {

// An error value. Callers that show one line show message(), the outermost
// context ("reading notes.txt"); the causes below it explain the detail.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string context, Error cause)
      : message_(std::move(context)),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const { return message_; }
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }
  // Every message of the chain, outermost first, joined by ": ".
  std::string chain() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = platform::Result<T, Error>;

// A failure whose message is `context` over `cause`.
inline platform::Failure<Error> fail_with(std::string context, Error cause) {
  return platform::fail(Error(std::move(context), std::move(cause)));
}
inline platform::Failure<Error> fail_with(std::string message) {
  return platform::fail(Error(std::move(message)));
}

}  // namespace velloran_core::doc
