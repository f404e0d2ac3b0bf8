/*
 * Walks the cause chain from this error down, joining each message after ": ".
 */
#include "core/doc/error.h"

namespace velloran_core::doc {

std::string Error::chain() const {
  std::string out = message_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    out += ": ";
    out += e->message();
  }
  return out;
}

}  // namespace velloran_core::doc
