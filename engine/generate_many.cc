#include "engine/session.h"

namespace velloran_llm {

Result<std::vector<std::optional<std::string>>> Session::generate_many(
    const std::vector<BatchPrompt>& prompts, const GenOptions&, const DoneFn&) {
  if (prompts.empty()) return std::vector<std::optional<std::string>>{};
  return fail("generate_many is not ready yet");
}

}  // namespace velloran_llm
