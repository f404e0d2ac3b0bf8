// The two generation calls that the translation routines make on an engine
// session, behind one small interface so that their logic also runs on
// scripted answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session.h"

namespace velloran_core::mt {

using velloran_llm::BatchPrompt;
using velloran_llm::DoneFn;
using velloran_llm::GenOptions;
using velloran_llm::PieceFn;

class Generator {
 public:
  virtual ~Generator() = default;

  // As velloran_llm::Session::generate.
  virtual velloran_llm::Result<std::string> generate(std::string_view prompt,
                                                     const GenOptions& options,
                                                     const PieceFn& on_piece) = 0;

  // As velloran_llm::Session::generate_many: `on_done` runs on the calling
  // thread once per finished prompt.
  virtual velloran_llm::Result<std::vector<std::optional<std::string>>> generate_many(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done) = 0;
};

// A Generator over an engine session, which it borrows.
class SessionGenerator : public Generator {
 public:
  explicit SessionGenerator(velloran_llm::Session& session) : session_(session) {}

  velloran_llm::Result<std::string> generate(std::string_view prompt, const GenOptions& options,
                                             const PieceFn& on_piece) override {
    return session_.generate(prompt, options, on_piece);
  }

  velloran_llm::Result<std::vector<std::optional<std::string>>> generate_many(
      const std::vector<BatchPrompt>& prompts, const GenOptions& options,
      const DoneFn& on_done) override {
    return session_.generate_many(prompts, options, on_done);
  }

 private:
  velloran_llm::Session& session_;
};

}  // namespace velloran_core::mt
