// Where a file job's translated copy goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/worker/output_name.h"

namespace velloran_desktop::worker {
namespace {

TEST(OutputName, Table) {
  struct Row {
    std::string path;
    std::string to;
    std::string name;
  };
  // The extension is lowercased and comes after the inserted target code. A name with no
  // extension, or only a leading dot, gets .txt. An empty last component or one of dot-dot becomes
  // document.
  const std::vector<Row> rows = {
      {"/docs/Report.DOCX", "de", "Report.de.docx"},
      {"notes.TXT", "fr", "notes.fr.txt"},
      {"/x/a.b.md", "de", "a.b.de.md"},
      {"/x/Übersicht.Srt", "zh-TW", "Übersicht.zh-TW.srt"},
      {"/x/README", "es", "README.es.txt"},
      {"/x/.hidden", "es", ".hidden.es.txt"},
      {"/x/", "es", "document.es.txt"},
      {"", "es", "document.es.txt"},
      {"/x/..", "es", "document.es.txt"},
      {std::string("/x/bad\xff.vtt"), "ja", "bad\xEF\xBF\xBD.ja.vtt"},
  };
  for (const Row& row : rows) EXPECT_EQ(output_file_name(row.path, row.to), row.name) << row.path;
}

TEST(OutputName, DocumentName) {
  EXPECT_EQ(document_name("/docs/Report.DOCX"), "Report.DOCX");
  EXPECT_EQ(document_name("/docs/"), "document");
  EXPECT_EQ(document_name(std::string("/x/bad\xff.txt")), "bad\xEF\xBF\xBD.txt");
}

TEST(OutputName, JobFolder) {
  EXPECT_EQ(job_output_dir("/cfg", 42), std::filesystem::path("/cfg/output/job-42"));
}

TEST(OutputName, TargetCodesThatCouldLeaveTheJobFolderAreRefused) {
  // An empty code passes this check. Only codes that could change the folder of the output path
  // are refused here.
  EXPECT_EQ(check_target_code("de"), std::nullopt);
  EXPECT_EQ(check_target_code("zh-TW"), std::nullopt);
  EXPECT_EQ(check_target_code(""), std::nullopt);
  for (std::string bad : {std::string("../../x"), std::string("de/"), std::string("/"),
                          std::string("de\0x", 4)}) {
    EXPECT_NE(check_target_code(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace velloran_desktop::worker
