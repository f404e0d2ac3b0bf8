#include "desktop/shell/test_dialog_answers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace shell {
namespace {

// What the first few dialogs of a session get: the JSON text of each
// answer, or "cancel".
std::vector<std::string> first_answers(const char* text, int dialogs) {
  TestDialogAnswers answers(text);
  std::vector<std::string> got;
  for (int i = 0; i < dialogs; ++i) {
    std::optional<Json> answer = answers.next();
    got.push_back(answer ? answer->dump() : "cancel");
  }
  return got;
}

TEST(TestDialogAnswers, OneValueAnswersEveryDialogAndASequenceEachInTurn) {
  const struct {
    const char* text;
    std::vector<std::string> answers;
  } cases[] = {
      {R"("/tmp/a.docx")", {R"("/tmp/a.docx")", R"("/tmp/a.docx")", R"("/tmp/a.docx")"}},
      // A list is one open dialog's paths, every time.
      {R"(["/a.docx","/b.srt"])", {R"(["/a.docx","/b.srt"])", R"(["/a.docx","/b.srt"])", R"(["/a.docx","/b.srt"])"}},
      {"false", {"false", "false", "false"}},
      {"null", {"null", "null", "null"}},
      {R"({"sequence":[["/a.docx","/b.srt"],"/out.docx",false]})",
       {R"(["/a.docx","/b.srt"])", R"("/out.docx")", "false"}},
      {R"({"sequence":["/a.docx"]})", {R"("/a.docx")", "cancel", "cancel"}},
      {R"({"sequence":[]})", {"cancel", "cancel", "cancel"}},
      // Only an object with the one key "sequence" holding a list is a sequence.
      {R"({"sequence":"/a.docx"})", {R"({"sequence":"/a.docx"})", R"({"sequence":"/a.docx"})", R"({"sequence":"/a.docx"})"}},
      {R"({"sequence":["/a"],"x":1})", {R"({"sequence":["/a"],"x":1})", R"({"sequence":["/a"],"x":1})", R"({"sequence":["/a"],"x":1})"}},
      {"/tmp/a.docx", {"cancel", "cancel", "cancel"}},
  };
  for (const auto& c : cases) EXPECT_EQ(first_answers(c.text, 3), c.answers) << c.text;
}

}  // namespace
}  // namespace shell
