#include "engine/session.h"

namespace velloran_llm {

Result<std::string> Session::generate(std::string_view, const GenOptions&, const PieceFn&) {
  return fail("generate is not ready yet");
}

}  // namespace velloran_llm
