// Test helper: a language detector with a fixed answer that records what it
// was asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/mt/detector.h"

namespace velloran_core::mt {

class FakeDetector : public LanguageDetector {
 public:
  explicit FakeDetector(std::optional<Detection> answer = std::nullopt)
      : answer_(std::move(answer)) {}

  std::optional<Detection> detect(std::string_view text) const override {
    asked.emplace_back(text);
    return answer_;
  }

  mutable std::vector<std::string> asked;

 private:
  std::optional<Detection> answer_;
};

}  // namespace velloran_core::mt
