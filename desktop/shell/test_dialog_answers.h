// Answers for the native dialogs in test runs: WebDriver cannot reach native
// windows, so a program started with --automation and
// VELLORAN_TEST_DIALOG_ANSWER set answers each dialog at once, unseen.
//
// The variable holds JSON text in one of two forms:
//   - one value, which answers every dialog of the session: a path (text)
//     or a list of paths for an open dialog, a path for a save dialog (null
//     or any other value cancels these two), true or false for a question
//     (any other value accepts it);
//   - {"sequence": [answer, answer, ...]}: one answer per dialog, in the
//     order the dialogs open, each read as above. Once the list is used up,
//     every further dialog is cancelled (a question answers false).
// So ["/a.docx", "/b.srt"] is one open dialog's two paths, while
// {"sequence": ["/a.docx", "/out/a.de.docx"]} answers an open dialog and
// then a save dialog.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "desktop/shell/outcome.h"

namespace shell {

class TestDialogAnswers {
 public:
  // Reads the variable's text. Text that is not JSON cancels every dialog,
  // with a warning on standard error.
  explicit TestDialogAnswers(std::string_view text);

  // The answer of the next dialog; nothing when it is to be cancelled.
  std::optional<Json> next();

 private:
  std::optional<Json> every_dialog_;  // the single-value form
  std::vector<Json> sequence_;        // the sequence form
  size_t used_ = 0;
  bool used_up_ = false;
};

}  // namespace shell
