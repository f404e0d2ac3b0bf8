// The two tools of the built velloran-mcp, driven over its standard input
// and output: argument checks, the engine and model search, and whole
// documents translated with the real engine and the successor test model
// (which answers "abcdefghijklmnopqrstuvwxyz" to every TranslateGemma prompt).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/doc/document.h"
#include "core/doc/zip_archive.h"
#include "mcp/tests/program.h"

namespace velloran_mcp::testing {
namespace {

namespace fs = std::filesystem;
namespace doc = velloran_core::doc;
using nlohmann::json;

const fs::path kProgram = VELLORAN_MCP_PROGRAM;
const fs::path kEngineDir = VELLORAN_ENGINE_DIR;
const fs::path kSuccessor = fs::path(VELLORAN_TEST_MODELS_DIR) / "successor.gguf";
// The model file name the program looks for in the configuration's models folder and in the
// development folder of a checkout.
const std::string kModelFile = "translategemma-4b-it-Q4_K_M.gguf";

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kNoEngine = "no translation engine found. Reinstalling Ardentic Translate fixes this.";
const std::string kNoModel =
    "no translation model is installed. Open the Ardentic Translate app once and download the "
    "model, then retry.";
const std::string kCodes =
    "ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, it, ja, kk, km, ko, ms, mr, mn, "
    "fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, vi";
const std::string kTooLong =
    "text too long for translate_text; write it to a file and use translate_file";

std::string unknown_tag(const std::string& tag) {
  return "unknown language tag: " + tag + ". Use one of: " + kCodes;
}

// Gives an empty string when times is zero or less.
std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Replaces every "{dir}" in `text`.
std::string in_dir(std::string text, const fs::path& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

// Walks arrays and object values, not keys, replacing "{dir}" in every string; numbers, booleans
// and null come back unchanged.
json in_dir(json value, const fs::path& dir) {
  if (value.is_string()) return in_dir(value.get<std::string>(), dir);
  if (value.is_structured()) {
    for (auto& member : value) member = in_dir(member, dir);
  }
  return value;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::string paragraph(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
// xml:space="preserve" keeps leading and trailing spaces of a run, such as the one in "Sales grew
// ".
std::string run(const std::string& text, bool bold = false) {
  return std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r>";
}

// A minimal Word package whose body holds `body`.
std::string docx(const std::string& body) {
  auto zip = doc::ZipWriter::create();
  EXPECT_TRUE(zip.ok());
  // The three parts a Word package needs here: the content types, the root relationship pointing
  // at word/document.xml, and the document itself.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
       "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
       "PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>"},
  };
  for (const auto& [name, content] : entries) EXPECT_TRUE(zip->add(name, content, 6).ok());
  auto bytes = zip->finish();
  EXPECT_TRUE(bytes.ok());
  // A failed package yields an empty string, after the EXPECTs above have marked the test failed.
  return bytes.ok() ? *bytes : std::string();
}

// Three segments in all: the heading, one paragraph built from three runs with one bold, and the
// placeholder paragraph.
std::string report_docx() {
  return docx(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + run("Quarterly report") + "</w:p>" +
      paragraph(run("Sales grew ") + run("strongly", true) + run(" this year.")) +
      // The answer would lose the placeholder, so this one is kept.
      paragraph(run("Dear {name}, welcome.")));
}

// A copy of the program outside this checkout, so that no model a developer
// keeps in the checkout's development folder is found. Made once per test
// process, removed at its end.
const fs::path& program_outside_checkout() {
  // Function-local statics are built on first use and destroyed at process exit, in reverse order.
  // The folder and the copy inside it go when the test process ends.
  static const TempDir folder;
  static const fs::path copy = [] {
    fs::copy_file(kProgram, folder / "velloran-mcp");
    return folder / "velloran-mcp";
  }();
  return copy;
}

// The variables of a server that finds the engine but no model.
Env without_model(const TempDir& dir) {
  // The configuration folder is named but never created, so no installed model is found there.
  return {{"TRANSLATE_LLM_DIR", kEngineDir.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
}

Env with_model(const TempDir& dir) {
  Env env = without_model(dir);
  env.emplace_back("TRANSLATE_LLM_MODEL", kSuccessor.string());
  return env;
}

// ---------------------------------------------------------------------------
// Argument checks, in their fixed order, against a server without a model.

struct CheckCase {
  const char* name;
  const char* tool;
  json arguments;       // "{dir}" stands for the test folder
  // An empty answer is replaced in the test by the message the document library gives for the same
  // path.
  std::string answer;   // always an error; empty: the document reader's own message
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The order of checks shows in the pairs: emptiness before length, length before "to", a missing
// file before the tag, the tag before the document, and the document before the engine. The limit
// counts characters: 12000 copies of U+4E2D, 36000 bytes in UTF-8, are still accepted. In
// NulInPath, 19 bytes are "{dir}" (5), "/notes.txt" (10), the NUL (1) and ".md" (3), and the 16
// bytes of "file not found: " bring the message to 35.
const CheckCase kCheckCases[] = {
    {"TextBlankBeforeTo", "translate_text", {{"text", "   "}}, "text is empty"},
    {"TextUnicodeBlank", "translate_text", {{"text", "\u00a0\u3000\n"}, {"to", "de"}}, "text is empty"},
    {"TextNotAString", "translate_text", {{"text", 5}, {"to", "de"}}, "missing required argument: text"},
    {"TextArgumentsNull", "translate_text", nullptr, "missing required argument: text"},
    {"TextArgumentsAString", "translate_text", "Hello", "missing required argument: text"},
    {"TextWithoutTo", "translate_text", {{"text", "Hello"}}, "missing required argument: to"},
    {"ToNotAString", "translate_text", {{"text", "Hello"}, {"to", 7}}, "missing required argument: to"},
    {"UpperCaseTag", "translate_text", {{"text", "Hello"}, {"to", "DE"}}, unknown_tag("DE")},
    {"RegionTag", "translate_text", {{"text", "Hello"}, {"to", "de-DE"}}, unknown_tag("de-DE")},
    {"TagCaseMatters", "translate_text", {{"text", "Hello"}, {"to", "zh-tw"}}, unknown_tag("zh-tw")},
    {"Text12000Accepted", "translate_text", {{"text", std::string(12000, 'a')}, {"to", "de"}}, kNoModel},
    {"Text12001Refused", "translate_text", {{"text", std::string(12001, 'a')}, {"to", "de"}}, kTooLong},
    {"Chinese12000Accepted", "translate_text", {{"text", repeat("\u4e2d", 12000)}, {"to", "de"}}, kNoModel},
    {"LengthBeforeTo", "translate_text", {{"text", repeat("\u4e2d", 12001)}}, kTooLong},
    {"EmptinessBeforeLength", "translate_text", {{"text", std::string(12001, ' ')}, {"to", "de"}}, "text is empty"},
    {"FileArgumentsNull", "translate_file", nullptr, "missing required argument: path"},
    {"FileArgumentsAString", "translate_file", "{dir}/notes.txt", "missing required argument: path"},
    {"PathNotAString", "translate_file", {{"path", 5}, {"to", "de"}}, "missing required argument: path"},
    {"MissingFileBeforeTag", "translate_file", {{"path", "{dir}/missing.txt"}, {"to", "xx"}},
     "file not found: {dir}/missing.txt"},
    {"Directory", "translate_file", {{"path", "{dir}/folder.txt"}, {"to", "de"}}, "file not found: {dir}/folder.txt"},
    // The system would read such a name only up to the NUL byte.
    {"NulInPath", "translate_file", {{"path", std::string("{dir}/notes.txt\0.md", 19)}, {"to", "de"}},
     std::string("file not found: {dir}/notes.txt\0.md", 35)},
    {"FileWithoutTo", "translate_file", {{"path", "{dir}/notes.txt"}}, "missing required argument: to"},
    {"FileUnknownTag", "translate_file", {{"path", "{dir}/notes.txt"}, {"to", "German"}}, unknown_tag("German")},
    {"TagBeforeDocument", "translate_file", {{"path", "{dir}/image.pdf"}, {"to", "xx"}}, unknown_tag("xx")},
    {"UnsupportedTypeBeforeEngine", "translate_file", {{"path", "{dir}/image.pdf"}, {"to", "de"}}, ""},
    {"BrokenDocxBeforeEngine", "translate_file", {{"path", "{dir}/empty.docx"}, {"to", "de"}}, ""},
    {"LinkToAFileAccepted", "translate_file", {{"path", "{dir}/link.txt"}, {"to", "de"}}, kNoModel},
    {"FileNoModel", "translate_file", {{"path", "{dir}/notes.txt"}, {"to", "de"}}, kNoModel},
};

class ArgumentCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ArgumentCheck, AnswersTheFirstFault) {
  TempDir dir;
  // The fixture files: a plain text, a non-document, an empty .docx, a folder named like a file,
  // and a link to the text.
  write_file(dir / "notes.txt", "Hello world.\n");
  write_file(dir / "image.pdf", "%PDF-1.4\n");
  write_file(dir / "empty.docx", "");
  fs::create_directory(dir / "folder.txt");
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");

  const CheckCase& c = GetParam();
  std::string expected = in_dir(c.answer, dir.path());
  // Opening the same path with the document library must fail, and its message becomes the
  // expected answer.
  if (expected.empty()) {
    auto opened = doc::Document::open(in_dir(c.arguments["path"].get<std::string>(), dir.path()));
    ASSERT_FALSE(opened.ok());
    expected = opened.error().message();
  }
  // Run from outside the checkout, so every case that passes all checks ends at kNoModel.
  Program program(program_outside_checkout(), without_model(dir), dir / "stderr");
  // Every case expects is_error true.
  EXPECT_EQ(program.call(c.tool, in_dir(c.arguments, dir.path())), (ToolAnswer{expected, true}));
  EXPECT_TRUE(program.finish());
  // No check reaches the engine, and none writes a file.
  EXPECT_EQ(program.error_output(), "");
  // stderr is listed because the error file lives in the same folder; no translated file appears.
  EXPECT_EQ(folder_listing(dir.path()),
            (std::vector<std::string>{"empty.docx", "folder.txt", "image.pdf", "link.txt", "notes.txt", "stderr"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Whole documents of every type, with the real engine.

struct FileCase {
  const char* name;
  const char* input;   // file name in the test folder
  // A function pointer; the capture-less lambdas in the table convert to it.
  std::string (*content)();
  const char* to;
  const char* output;  // the default output name
  const char* language;
  size_t segments;
  size_t kept;         // segments left untranslated
  // unchanged counts kept segments plus those left alone for lack of letters, as "2024" in
  // TextWithDotsInName: kept 0, unchanged 1.
  size_t unchanged;    // segments whose text stays (kept, or needing no translation)
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The default output name inserts the language tag before the last extension only and keeps that
// extension's case, as in "a.b.ja.txt" and "Report.de.DOCX".
const FileCase kFileCases[] = {
    {"Docx", "report.docx", report_docx, "de", "report.de.docx", "German", 3, 1, 1},
    {"DocxExtensionCaseKept", "Report.DOCX", [] { return docx(paragraph(run("Hello world."))); }, "de",
     "Report.de.DOCX", "German", 1, 0, 0},
    {"Srt", "film.srt",
     [] {
       return std::string(
           "1\n00:00:01,000 --> 00:00:02,000\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,500\nHow are "
           "you?\nFine.\n");
     },
     "fr", "film.fr.srt", "French", 2, 0, 0},
    {"Vtt", "talk.vtt",
     [] {
       return std::string(
           "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nGood morning.\n\n00:00:03.000 --> 00:00:04.000\nSee "
           "you {later}.\n");
     },
     "de", "talk.de.vtt", "German", 2, 1, 1},
    {"Markdown", "notes.md",
     [] { return std::string("# Title\n\nSome text here.\n\n- first item\n- second item\n"); }, "zh-TW",
     "notes.zh-TW.md", "Traditional Chinese", 3, 0, 0},
    {"TextWithDotsInName", "a.b.txt",
     [] { return std::string("First paragraph.\n\n2024\n\nThird one.\n"); }, "ja", "a.b.ja.txt", "Japanese", 3,
     0, 1},
};

class TranslateFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(TranslateFile, WritesTheCopyBesideTheInput) {
  const FileCase& c = GetParam();
  TempDir dir;
  const fs::path input = dir / c.input;
  write_file(input, c.content());
  auto source = doc::Document::open(input);
  ASSERT_TRUE(source.ok()) << source.error().chain();
  // Checks the segment count with the document reader first, so a wrong table row shows up before
  // the server runs.
  ASSERT_EQ(source->segments().size(), c.segments);

  // The built program is used; TRANSLATE_LLM_MODEL names the model directly.
  Program program(kProgram, with_model(dir), dir / "stderr");
  const fs::path output = dir / c.output;
  std::string expected = "Translated " + std::to_string(c.segments) + " paragraphs to " + c.language +
                         ". Wrote:\n" + output.string();
  // The note appears only when some segment was kept, with the count in front.
  if (c.kept > 0) {
    expected += "\nNote: " + std::to_string(c.kept) +
                " paragraph(s) were kept in the original language because a reliable translation could "
                "not be produced.";
  }
  EXPECT_EQ(program.call("translate_file", {{"path", input.string()}, {"to", c.to}}),
            (ToolAnswer{expected, false}));
  EXPECT_TRUE(program.finish());

  auto translated = doc::Document::open(output);
  ASSERT_TRUE(translated.ok()) << translated.error().chain();
  ASSERT_EQ(translated->segments().size(), c.segments);
  size_t unchanged = 0;
  // Segments are compared by position: each is either identical to its source or the model's
  // alphabet answer.
  for (size_t i = 0; i < c.segments; ++i) {
    const std::string& text = translated->segments()[i].text;
    if (text == source->segments()[i].text) {
      ++unchanged;
    } else {
      EXPECT_EQ(text, kAlphabet) << "segment " << i;
    }
  }
  EXPECT_EQ(unchanged, c.unchanged);
  // Nothing else is left in the folder: no temporary file.
  EXPECT_EQ(folder_listing(dir.path()), sorted({c.output, c.input, "stderr"}));
}

INSTANTIATE_TEST_SUITE_P(Types, TranslateFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return info.param.name; });

TEST(TranslateText, ReturnsOnlyTheTranslation) {
  TempDir dir;
  Program program(kProgram, with_model(dir), dir / "stderr");
  EXPECT_EQ(program.call("translate_text", {{"text", "Hello world"}, {"to", "de"}}), (ToolAnswer{kAlphabet, false}));
  // Text without a letter needs no model answer and comes back as it is.
  EXPECT_EQ(program.call("translate_text", {{"text", " 42 + 7 "}, {"to", "de"}}), (ToolAnswer{" 42 + 7 ", false}));
  // A placeholder the answer would lose makes translate_text fail as a whole, rather than keeping
  // the text.
  EXPECT_EQ(program.call("translate_text", {{"text", "Dear {name}"}, {"to", "de"}}),
            (ToolAnswer{"could not produce a reliable translation for that text", true}));
  // Three calls on one program: it serves calls in a row.
  EXPECT_TRUE(program.finish());
}

// ---------------------------------------------------------------------------
// Where the output goes.

TEST(OutputPath, TheInputItselfIsReplacedWhole) {
  TempDir dir;
  const fs::path text = dir / "notes.txt";
  const fs::path report = dir / "report.docx";
  write_file(text, "Hello world.\n\nGood morning.\n");
  write_file(report, report_docx());
  Program program(kProgram, with_model(dir), dir / "stderr");

  // The output path equals the input path.
  EXPECT_EQ(program.call("translate_file", {{"path", text.string()}, {"to", "de"}, {"output_path", text.string()}}),
            (ToolAnswer{"Translated 2 paragraphs to German. Wrote:\n" + text.string(), false}));
  // Both paragraphs are replaced while the blank line between them and the final line feed stay.
  EXPECT_EQ(read_file(text), kAlphabet + "\n\n" + kAlphabet + "\n");

  // The package is read again while it is written.
  EXPECT_TRUE(program.call("translate_file", {{"path", report.string()}, {"to", "de"}, {"output_path", report.string()}})
                  .text.starts_with("Translated 3 paragraphs to German. Wrote:\n" + report.string() + "\nNote: 1 "));
  auto translated = doc::Document::open(report);
  ASSERT_TRUE(translated.ok()) << translated.error().chain();
  ASSERT_EQ(translated->segments().size(), 3u);
  EXPECT_EQ(translated->segments()[0].text, kAlphabet);
  // The placeholder paragraph keeps its original text.
  EXPECT_EQ(translated->segments()[2].text, "Dear {name}, welcome.");
  EXPECT_TRUE(program.finish());
  EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"notes.txt", "report.docx", "stderr"}));
}

TEST(OutputPath, TheInputSurvivesAFailedCall) {
  TempDir dir;
  const fs::path report = dir / "report.docx";
  const std::string bytes = report_docx();
  write_file(report, bytes);
  // Without a model the call fails before anything is written.
  Program program(program_outside_checkout(), without_model(dir), dir / "stderr");
  EXPECT_EQ(program.call("translate_file", {{"path", report.string()}, {"to", "de"}, {"output_path", report.string()}}),
            (ToolAnswer{kNoModel, true}));
  EXPECT_TRUE(program.finish());
  // The input is byte for byte what was written, and no temporary file is left beside it.
  EXPECT_EQ(read_file(report), bytes);
  EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"report.docx", "stderr"}));
}

TEST(OutputPath, OtherPlaces) {
  TempDir dir;
  const fs::path input = dir / "notes.txt";
  write_file(input, "Hello world.\n");
  Program program(kProgram, with_model(dir), dir / "stderr");

  // Not a string: the default name.
  for (const json& not_a_path : {json(5), json(nullptr)}) {
    // Both values fall back to the default name; the second call overwrites the file the first
    // wrote.
    EXPECT_EQ(program.call("translate_file", {{"path", input.string()}, {"to", "de"}, {"output_path", not_a_path}}),
              (ToolAnswer{"Translated 1 paragraphs to German. Wrote:\n" + (dir / "notes.de.txt").string(), false}));
  }

  // The ".text" extension is taken as given, not replaced by the input's.
  const fs::path elsewhere = dir / "out" / "translated.text";
  fs::create_directory(dir / "out");
  EXPECT_EQ(program.call("translate_file", {{"path", input.string()}, {"to", "de"}, {"output_path", elsewhere.string()}}),
            (ToolAnswer{"Translated 1 paragraphs to German. Wrote:\n" + elsewhere.string(), false}));
  EXPECT_EQ(read_file(elsewhere), kAlphabet + "\n");

  // Only the outermost message of a failed write.
  const fs::path missing = dir / "missing" / "out.txt";
  // The folder "missing" does not exist, so the write fails.
  EXPECT_EQ(program.call("translate_file", {{"path", input.string()}, {"to", "de"}, {"output_path", missing.string()}}),
            (ToolAnswer{"writing " + missing.string(), true}));

  // A name cut short at a NUL byte would be another file.
  const std::string cut = input.string() + std::string("\0.de.txt", 8);
  EXPECT_EQ(program.call("translate_file", {{"path", input.string()}, {"to", "de"}, {"output_path", cut}}),
            (ToolAnswer{"writing " + cut, true}));
  // The input is unchanged, so the cut name was not written to.
  EXPECT_EQ(read_file(input), "Hello world.\n");
  EXPECT_TRUE(program.finish());
  // The listing has the default output and the "out" folder, and no "missing" folder.
  EXPECT_EQ(folder_listing(dir.path()), (std::vector<std::string>{"notes.de.txt", "notes.txt", "out", "stderr"}));
}

// ---------------------------------------------------------------------------
// Finding and loading the engine and model.

std::string attempt_line(const fs::path& engine, const fs::path& model) {
  // The line the program writes to standard error for each load attempt, naming the engine folder
  // and the model path.
  return "[velloran-mcp] engine " + engine.string() + " model " + model.string() + "\n";
}

const json kHello = {{"text", "Hello"}, {"to", "de"}};

TEST(ModelInstall, TakesEffectWithoutARestart) {
  TempDir dir;
  Program program(program_outside_checkout(), without_model(dir), dir / "stderr");
  // No model is found, and no attempt line is written for these calls: the final error output has
  // exactly one line.
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kNoModel, true}));
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kNoModel, true}));

  // The models folder the program searches under XDG_CONFIG_HOME.
  const fs::path models = dir / "config" / "com.ardentic.translate" / "models";
  fs::create_directories(models);
  fs::copy_file(kSuccessor, models / kModelFile);
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));

  // Loaded once: a later change on disk is not looked at.
  fs::remove(models / kModelFile);
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));
  EXPECT_TRUE(program.finish());
  // A single attempt line: the model was found and loaded on the third call and never loaded
  // again.
  EXPECT_EQ(program.error_output(), attempt_line(kEngineDir, models / kModelFile));
}

TEST(ModelInstall, EveryFailedLoadIsTriedAgain) {
  TempDir dir;
  const fs::path missing = dir / "missing.gguf";
  Env env = without_model(dir);
  // A named model path that does not exist is tried as a load and fails, rather than being
  // answered as no model.
  env.emplace_back("TRANSLATE_LLM_MODEL", missing.string());
  Program program(kProgram, env, dir / "stderr");
  for (int attempt = 0; attempt < 2; ++attempt) {
    ToolAnswer answer = program.call("translate_text", kHello);
    EXPECT_TRUE(answer.is_error);
    EXPECT_NE(answer.text, kNoModel);
    // Each failed load names the path in its error.
    EXPECT_NE(answer.text.find(missing.string()), std::string::npos) << answer.text;
  }
  fs::copy_file(kSuccessor, missing);
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));
  EXPECT_TRUE(program.finish());
  // Three attempts: the two failures and the success once the file exists.
  EXPECT_EQ(program.error_output(), attempt_line(kEngineDir, missing) + attempt_line(kEngineDir, missing) +
                                        attempt_line(kEngineDir, missing));
}

// Places the program on its own in `folder`, so that it searches from there.
fs::path place_program(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(kProgram, folder / "velloran-mcp");
  return folder / "velloran-mcp";
}

TEST(EngineSearch, BesideTheProgram) {
  TempDir dir;
  // TRANSLATE_LLM_DIR is absent here, and Program drops any inherited value.
  Env env = {{"TRANSLATE_LLM_MODEL", kSuccessor.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
  Program program(kProgram, env, dir / "stderr");
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));
  EXPECT_TRUE(program.finish());
  // The engine is found in "resources/engine" beside the built program.
  EXPECT_EQ(program.error_output(), attempt_line(kProgram.parent_path() / "resources" / "engine", kSuccessor));
}

TEST(EngineSearch, FrameworksFolderOfABundle) {
  TempDir dir;
  const fs::path copy = place_program(dir / "app" / "bin");
  fs::create_directory_symlink(kEngineDir, dir / "app" / "Frameworks");
  Env env = {{"TRANSLATE_LLM_MODEL", kSuccessor.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
  Program program(copy, env, dir / "stderr");
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));
  EXPECT_TRUE(program.finish());
  // The reported folder is "bin/../Frameworks", not normalized.
  EXPECT_EQ(program.error_output(), attempt_line(dir / "app" / "bin" / "../Frameworks", kSuccessor));
}

TEST(EngineSearch, DevelopmentFolderOfACheckout) {
  TempDir dir;
  const fs::path checkout = dir / "checkout";
  const fs::path copy = place_program(checkout / "build" / "bin");
  // The layout of a checkout: a build folder with CMakeCache.txt and an empty "engine" folder; the
  // engine that is found is the one under dev/spike/llm.
  write_file(checkout / "build" / "CMakeCache.txt", "");
  fs::create_directory(checkout / "build" / "engine");
  const fs::path dev = checkout / "dev" / "spike" / "llm";
  fs::create_directories(dev);
  fs::create_directory_symlink(kEngineDir, dev / "cpu");
  fs::copy_file(kSuccessor, dev / kModelFile);

  // Neither engine nor model variable is set, so both are found by the search.
  Program program(copy, {{"XDG_CONFIG_HOME", (dir / "config").string()}}, dir / "stderr");
  EXPECT_EQ(program.call("translate_text", kHello), (ToolAnswer{kAlphabet, false}));
  EXPECT_TRUE(program.finish());
  // Engine and model both come from the development folder.
  EXPECT_EQ(program.error_output(), attempt_line(dev / "cpu", dev / kModelFile));
}

TEST(EngineSearch, NoEngineIsAnsweredFirst) {
  TempDir dir;
  const fs::path copy = place_program(dir / "lone");
  // The lone copy has no engine near it, and no variable names one.
  Program neither(copy, {{"XDG_CONFIG_HOME", (dir / "config").string()}}, dir / "stderr");
  EXPECT_EQ(neither.call("translate_text", kHello), (ToolAnswer{kNoEngine, true}));
  EXPECT_TRUE(neither.finish());

  // Writes to the same error file as "neither", which the new child truncates, so error_output
  // below holds only this program's output.
  Program model_only(copy, {{"TRANSLATE_LLM_MODEL", kSuccessor.string()}}, dir / "stderr");
  EXPECT_EQ(model_only.call("translate_text", kHello), (ToolAnswer{kNoEngine, true}));
  EXPECT_TRUE(model_only.finish());
  // No attempt line: the missing engine is answered before any load.
  EXPECT_EQ(model_only.error_output(), "");
}

TEST(EngineSearch, TheVariableIsNeverReplaced) {
  // The built program has an engine beside it; the named folder still wins.
  TempDir dir;
  fs::create_directory(dir / "empty");
  Env env = {{"TRANSLATE_LLM_DIR", (dir / "empty").string()}, {"TRANSLATE_LLM_MODEL", kSuccessor.string()}};
  // The built program, which has an engine beside it.
  Program program(kProgram, env, dir / "stderr");
  ToolAnswer answer = program.call("translate_text", kHello);
  EXPECT_TRUE(answer.is_error);
  EXPECT_NE(answer.text, kNoEngine);
  EXPECT_FALSE(answer.text.empty());
  EXPECT_TRUE(program.finish());
  // The attempt uses the empty folder named by the variable, not the engine beside the program.
  EXPECT_EQ(program.error_output(), attempt_line(dir / "empty", kSuccessor));
}

}  // namespace
}  // namespace velloran_mcp::testing
