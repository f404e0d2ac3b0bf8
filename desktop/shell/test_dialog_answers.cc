/*
 * Picks the answer form once from the text; next() then repeats the single value or walks the
 * sequence in order.
 */
#include "desktop/shell/test_dialog_answers.h"

#include <cstdio>
#include <string>

namespace shell {

TestDialogAnswers::TestDialogAnswers(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    std::fprintf(stderr, "[shell] VELLORAN_TEST_DIALOG_ANSWER is not JSON; every dialog is cancelled\n");
    used_up_ = true;
    return;
  }
  // Only a one-key object whose sequence is an array counts as a list; anything else, even
  // {"sequence": 1}, is one answer for every dialog.
  auto sequence = value.is_object() && value.size() == 1 ? value.find("sequence") : value.end();
  if (sequence != value.end() && sequence->is_array()) {
    sequence_ = sequence->get<std::vector<Json>>();
    return;
  }
  every_dialog_ = std::move(value);
}

std::optional<Json> TestDialogAnswers::next() {
  if (every_dialog_) return every_dialog_;
  if (used_ == sequence_.size()) {
    // The warning prints once, and the constructor's non-JSON path sets used_up_ beforehand so
    // that only its own warning appears.
    if (!used_up_) std::fprintf(stderr, "[shell] test dialog answers used up; further dialogs are cancelled\n");
    used_up_ = true;
    return std::nullopt;
  }
  return sequence_[used_++];
}

}  // namespace shell
