/*
 * Tests Document::open and Document::write_translated through real files in a temporary folder:
 * the reader chosen by file name, the messages of failed opens, and writes that must replace their
 * output whole, keep its permission bits, follow links and leave no other file behind. Error
 * checks compare message(), the outermost context, and inspect cause() or chain() where the
 * system's message matters.
 */
#include "core/doc/document.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/doc/tests/test_support.h"

namespace velloran_core::doc {
namespace {

using testing::TempDir;
using testing::read_bytes;
using testing::write_bytes;

// One cue ending with its blank line; render reproduces it byte for byte, so an untranslated write
// equals it and a translated one differs only in "Hello".
const std::string kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n";

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  // Sorted, since directory order is unspecified; comparing the whole listing shows that no
  // temporary file was left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DocumentOpen, ChoosesTheReaderByExtensionIgnoringCase) {
  // Extensions match whatever their case, and ".markdown" counts as Markdown too.
  TempDir dir;
  testing::write_docx(dir / "Report.DOCX", testing::para("Hello"));
  write_bytes(dir / "Notes.Md", "# Notes\n");
  write_bytes(dir / "talk.VTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n");
  write_bytes(dir / "a.markdown", "text\n");

  auto docx = Document::open(dir / "Report.DOCX");
  ASSERT_TRUE(docx.ok()) << docx.error().chain();
  EXPECT_TRUE(std::holds_alternative<Document::Docx>(docx->content()));

  auto md = Document::open(dir / "Notes.Md");
  ASSERT_TRUE(md.ok()) << md.error().chain();
  EXPECT_TRUE(std::holds_alternative<Document::Plain>(md->content()));
  // "# Notes" starts with "#", so plain::kind_of makes it a heading.
  EXPECT_EQ(md->segments()[0].kind, SegmentKind::Heading);

  auto vtt = Document::open(dir / "talk.VTT");
  ASSERT_TRUE(vtt.ok()) << vtt.error().chain();
  ASSERT_TRUE(std::holds_alternative<Document::Srt>(vtt->content()));
  EXPECT_EQ(std::get<Document::Srt>(vtt->content()).extension, "vtt");
  // The "WEBVTT" group has no "-->" line and stays raw, so the first segment is the cue, labelled
  // with its trimmed timing line.
  EXPECT_EQ(vtt->segments()[0].label, "00:01.000 --> 00:02.000");

  EXPECT_TRUE(Document::open(dir / "a.markdown").ok());
}

TEST(DocumentOpen, UnsupportedTypes) {
  TempDir dir;
  // The message names the final extension in lower case, or just "." when there is none; a name
  // that only starts with a dot, like ".srt", has none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"archive.tar.gz", "unsupported file type: .gz"},
      {"README", "unsupported file type: ."},
      {".srt", "unsupported file type: ."},
      {"notes.", "unsupported file type: ."},
      {"picture.PNG", "unsupported file type: .png"},
  };
  for (const auto& [name, message] : cases) {
    write_bytes(dir / name, kSrt);  // content never decides
    auto doc = Document::open(dir / name);
    ASSERT_FALSE(doc.ok()) << name;
    EXPECT_EQ(doc.error().message(), message);
  }
}

TEST(DocumentOpen, FileTypeFromTheFinalName) {
  // file_type is expected to skip trailing "/" and "." components, give nothing after "..", keep
  // the extension of "..srt", and give nothing for a name that is not valid UTF-8.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dir/Report.DOCX", "docx"}, {"archive.tar.gz", "gz"}, {"..srt", "srt"},
      {"notes.txt/", "txt"},       {"notes.txt/.", "txt"},   {"notes.txt//./", "txt"},
      {"README", ""},              {".srt", ""},             {"notes.", ""},
      {"dir.md/..", ""},           {"/", ""},                {".", ""},
      {"x.t\xFFt", ""},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(file_type(path), type) << path;
}

TEST(DocumentOpen, ReadErrors) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string content;
    std::string message;
  };
  // Each case fails with only its outermost context in message(): invalid UTF-8 with "reading
  // {path}", text with no non-blank line or no cue with the reader's own message, and bytes that
  // are no ZIP with "reading docx zip".
  const std::vector<Case> cases = {
      {"bad.txt", "caf\xC3 au lait\n", "reading " + (dir / "bad.txt").string()},
      {"bad.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xFF\n", "reading " + (dir / "bad.srt").string()},
      {"blank.txt", "\n  \n\t\n", "no translatable text found"},
      {"empty.md", "", "no translatable text found"},
      {"empty.srt", "", "no subtitle cues found"},
      {"empty.vtt", "", "no subtitle cues found"},
      {"empty.docx", "", "reading docx zip"},
      {"text.docx", "just some words", "reading docx zip"},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.content);
    auto doc = Document::open(dir / c.name);
    ASSERT_FALSE(doc.ok()) << c.name;
    EXPECT_EQ(doc.error().message(), c.message) << c.name;
  }
  // A folder opens but cannot be read.
  std::filesystem::create_directory(dir / "folder.docx");
  std::filesystem::create_directory(dir / "folder.txt");
  // Opening a folder succeeds but reading it fails, so the chain ends with the system's "Is a
  // directory"; "folder.txt/" still goes to the text reader because its type is "txt".
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"folder.docx", "reading docx zip"},
      {"folder.txt", "reading " + (dir / "folder.txt").string()},
      {"folder.txt/", "reading " + (dir / "folder.txt/").string()},
  };
  for (const auto& [name, message] : folders) {
    auto doc = Document::open(dir / name);
    ASSERT_FALSE(doc.ok()) << name;
    EXPECT_EQ(doc.error().chain(), message + ": Is a directory") << name;
  }
  auto missing = Document::open(dir / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "reading " + (dir / "missing.txt").string());
  // The cause holds the system's message for the missing file, under the reader's context.
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "No such file or directory");
}

TEST(DocumentWrite, CountMismatchWritesNothing) {
  TempDir dir;
  std::string text;
  // Nine paragraphs split by blank lines give nine segments; eight translations are refused before
  // any output file is created.
  for (int i = 0; i < 9; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  write_bytes(dir / "nine.txt", text);
  auto doc = Document::open(dir / "nine.txt");
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->segments().size(), 9u);
  auto written = doc->write_translated(std::vector<std::optional<std::string>>(8), dir / "out.txt");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "8 translations for 9 segments");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"nine.txt"});
}

TEST(DocumentWrite, RepeatedWritesGiveIndependentCopies) {
  TempDir dir;
  write_bytes(dir / "in.srt", kSrt);
  auto doc = Document::open(dir / "in.srt");
  ASSERT_TRUE(doc.ok());
  // Both outputs come from the same opened document: the second carries only its own translation,
  // and the source stays as it was.
  ASSERT_TRUE(doc->write_translated(std::vector<std::optional<std::string>>{"Bonjour"}, dir / "fr.srt").ok());
  ASSERT_TRUE(doc->write_translated(std::vector<std::optional<std::string>>{"Hallo"}, dir / "de.srt").ok());
  EXPECT_EQ(read_bytes(dir / "fr.srt"), "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n\n");
  EXPECT_EQ(read_bytes(dir / "de.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHallo\n\n");
  EXPECT_EQ(read_bytes(dir / "in.srt"), kSrt);
}

// Writing onto the source itself replaces it only with the complete copy.
TEST(DocumentWrite, OutputMayNameTheSource) {
  TempDir dir;
  testing::write_docx(dir / "self.docx", testing::para("Hello") + testing::para("World"));
  write_bytes(dir / "self.txt", "Hello\n\nWorld\n");
  for (const char* name : {"self.docx", "self.txt"}) {
    auto doc = Document::open(dir / name);
    ASSERT_TRUE(doc.ok()) << name;
    // The absent second translation keeps "World", so the reopened file holds the first segment
    // translated and the second unchanged.
    const std::vector<std::optional<std::string>> translations = {"Bonjour", std::nullopt};
    auto written = doc->write_translated(translations, dir / name);
    ASSERT_TRUE(written.ok()) << name << ": " << written.error().chain();
    auto reopened = Document::open(dir / name);
    ASSERT_TRUE(reopened.ok()) << name;
    ASSERT_EQ(reopened->segments().size(), 2u);
    EXPECT_EQ(reopened->segments()[0].text, "Bonjour");
    EXPECT_EQ(reopened->segments()[1].text, "World");
  }
  // Only the two sources remain: each write replaced its own source without leaving a temporary
  // file beside it.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"self.docx", "self.txt"}));
}

TEST(DocumentWrite, FailedWriteLeavesNothingBehind) {
  TempDir dir;
  write_bytes(dir / "in.txt", "Hello\n");
  testing::write_docx(dir / "in.docx", testing::para("Hello"));
  const std::filesystem::path missing_folder = dir / "no-such-folder";
  const std::string nul_named_source_txt = (dir / "in.txt").string() + std::string(1, '\0') + ".md";
  const std::string nul_named_source_docx = (dir / "in.docx").string() + std::string(1, '\0') + ".x";
  struct Case {
    std::string source;
    std::string output;
    std::string message;
  };
  // The text writer's context is "writing" and the DOCX writer's is "creating"; after every failed
  // case only the two sources remain, and in.txt is unchanged.
  const std::vector<Case> cases = {
      {"in.txt", (missing_folder / "out.txt").string(), "writing " + (missing_folder / "out.txt").string()},
      {"in.docx", (missing_folder / "out.docx").string(), "creating " + (missing_folder / "out.docx").string()},
      // A folder in the way: the rename fails after the file was written.
      {"in.txt", dir.path().string(), "writing " + dir.path().string()},
      // The system would stop reading the name at the NUL and overwrite the source.
      {"in.txt", nul_named_source_txt, "writing " + nul_named_source_txt},
      {"in.docx", nul_named_source_docx, "creating " + nul_named_source_docx},
  };
  for (const Case& c : cases) {
    auto doc = Document::open(dir / c.source);
    ASSERT_TRUE(doc.ok());
    auto written = doc->write_translated(std::vector<std::optional<std::string>>{"Hi"}, c.output);
    ASSERT_FALSE(written.ok()) << c.output;
    EXPECT_EQ(written.error().message(), c.message);
  }
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"in.docx", "in.txt"}));
  EXPECT_EQ(read_bytes(dir / "in.txt"), "Hello\n");
}

// The temporary name must stay within the system's name limit too.
TEST(DocumentWrite, LongestOutputNames) {
  TempDir dir;
  write_bytes(dir / "in.txt", "Hello\n");
  testing::write_docx(dir / "in.docx", testing::para("Hello"));
  for (const char* type : {"txt", "docx"}) {
    auto doc = Document::open(dir / (std::string("in.") + type));
    ASSERT_TRUE(doc.ok());
    // The name fills 255 bytes, for example 251 "n"s plus ".txt", or 250 plus ".docx".
    const std::string name = std::string(255 - 1 - std::string(type).size(), 'n') + "." + type;
    auto written = doc->write_translated(std::vector<std::optional<std::string>>{"Hi"}, dir / name);
    ASSERT_TRUE(written.ok()) << type << ": " << written.error().chain();
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << type;
  }
}

TEST(DocumentWrite, ReplacingAFileKeepsItsPermissions) {
  TempDir dir;
  write_bytes(dir / "in.txt", "Hello\n");
  write_bytes(dir / "out.txt", "old\n");
  // The existing output is left with mode 0600, which the replacement must carry over.
  std::filesystem::permissions(dir / "out.txt", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
  auto doc = Document::open(dir / "in.txt");
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc->write_translated(std::vector<std::optional<std::string>>{"Hi"}, dir / "out.txt").ok());
  EXPECT_EQ(read_bytes(dir / "out.txt"), "Hi\n");
  // Masking with perms::all compares only the permission bits.
  EXPECT_EQ(std::filesystem::status(dir / "out.txt").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Only who may read and write the file carries over, never the special bits.
TEST(DocumentWrite, ReplacingAFileKeepsOnlyItsPermissionBits) {
  TempDir dir;
  write_bytes(dir / "in.txt", "Hello\n");
  testing::write_docx(dir / "in.docx", testing::para("Hello"));
  for (const char* type : {"txt", "docx"}) {
    const std::filesystem::path out = dir / (std::string("out.") + type);
    write_bytes(out, "old\n");
    // 06750 adds the set-user-ID and set-group-ID bits to 0750; afterwards only 0750 may remain,
    // for both writers.
    ASSERT_EQ(::chmod(out.c_str(), 06750), 0);
    auto doc = Document::open(dir / (std::string("in.") + type));
    ASSERT_TRUE(doc.ok());
    ASSERT_TRUE(doc->write_translated(std::vector<std::optional<std::string>>{"Hi"}, out).ok()) << type;
    struct stat info;
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << type;
  }
}

// An output reached through links: the links stay, the file they finally
// name gets the translation, and nothing is left beside either.
TEST(DocumentWrite, OutputThroughLinksReachesTheirFile) {
  TempDir dir;
  const std::filesystem::path real = dir / "real";
  std::filesystem::create_directories(real);
  write_bytes(dir / "in.txt", "Hello\n");
  testing::write_docx(dir / "in.docx", testing::para("Hello"));
  for (const char* type : {"txt", "docx"}) {
    const std::string name = std::string("out.") + type;
    write_bytes(real / name, "old\n");
    // out -> hop (absolute) -> real/out (relative)
    std::filesystem::create_symlink(std::filesystem::path("real") / name, dir / ("hop." + name));
    // The hop link's relative target "real/..." resolves from the folder holding it, so the chain
    // ends at the file under real.
    std::filesystem::create_symlink(dir / ("hop." + name), dir / name);
    // A link to a file not there yet creates that file.
    std::filesystem::create_symlink(std::filesystem::path("real") / ("new." + name), dir / ("new." + name));

    auto doc = Document::open(dir / (std::string("in.") + type));
    ASSERT_TRUE(doc.ok());
    for (const std::string& output : {name, "new." + name}) {
      auto written = doc->write_translated(std::vector<std::optional<std::string>>{"Hi"}, dir / output);
      ASSERT_TRUE(written.ok()) << output << ": " << written.error().chain();
      // Writing through a link must keep the link itself, so the translation is read back at its
      // final target under real.
      EXPECT_TRUE(std::filesystem::is_symlink(dir / output)) << output;
      auto reopened = Document::open(real / output);
      ASSERT_TRUE(reopened.ok()) << output;
      EXPECT_EQ(reopened->segments()[0].text, "Hi") << output;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("hop." + name)));
  }
  // Each folder lists only the files made here, so no temporary copy was left beside the links or
  // their targets.
  EXPECT_EQ(folder_entries(real), (std::vector<std::string>{"new.out.docx", "new.out.txt", "out.docx",
                                                            "out.txt"}));
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"hop.out.docx", "hop.out.txt", "in.docx", "in.txt", "new.out.docx",
                                      "new.out.txt", "out.docx", "out.txt", "real"}));
}

TEST(SegmentKind, WireNames) {
  // Each of the five kinds is checked against its literal name.
  EXPECT_EQ(wire_name(SegmentKind::Paragraph), "paragraph");
  EXPECT_EQ(wire_name(SegmentKind::Heading), "heading");
  EXPECT_EQ(wire_name(SegmentKind::ListItem), "listItem");
  EXPECT_EQ(wire_name(SegmentKind::TableCell), "tableCell");
  EXPECT_EQ(wire_name(SegmentKind::Cue), "cue");
}

}  // namespace
}  // namespace velloran_core::doc
