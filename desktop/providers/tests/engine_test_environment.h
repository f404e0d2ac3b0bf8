// Engine settings for tests, in effect before the engine is first loaded: two
// threads (tiny models are slowest with many), one where the process may run
// on one processor only (two threads on one processor are hundreds of times
// slower), and no debugger on abort. A value set beforehand is kept.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/session.h"

namespace velloran_test_support {

class EngineTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const unsigned threads = std::min(2u, velloran_llm::available_processors().value_or(2));
    ::setenv("VELLORAN_LLM_THREADS", std::to_string(threads).c_str(), 0);
    ::setenv("GGML_NO_BACKTRACE", "1", 0);
  }
};

inline const auto* const kEngineTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

}  // namespace velloran_test_support
