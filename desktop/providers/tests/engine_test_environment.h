// Engine settings for tests, in effect before the engine is first loaded:
// two threads (tiny models are slowest with many) and no debugger on abort.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

namespace velloran_test_support {

class EngineTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("VELLORAN_LLM_THREADS", "2", 0);
    ::setenv("GGML_NO_BACKTRACE", "1", 0);
  }
};

inline const auto* const kEngineTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment);

}  // namespace velloran_test_support
