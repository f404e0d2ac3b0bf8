// translate_files, quick_translate, cancel_job, forget_job, job_preview,
// export_file and dev_autodrop on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <iterator>

#include "desktop/main/job_commands.h"
#include "desktop/main/tests/app_harness.h"

namespace velloran_desktop::testing {
namespace {

using shell::Json;

// The extension is read from the last path component only, after trailing slashes and "."
// components are set aside, and only ASCII letters are lower-cased. A name that starts with its
// only dot, a trailing dot, "..", "/" and "" all give no extension. For example, "/a/b/notes.txt/"
// gives "txt", while "dir.docx/file" gives "" because its last component is "file".
TEST(FileExtension, LastComponentOnly) {
  struct Case {
    const char* path;
    const char* extension;
  } cases[] = {
      {"Report.DOCX", "docx"}, {"notes.Md", "md"},     {"archive.tar.md", "md"},
      {"/a/b/notes.txt/", "txt"}, {".docx", ""},       {"notes.", ""},
      {"dir.docx/file", ""},   {"..", ""},             {"/", ""},
      {"", ""},                {"a/.hidden.srt", "srt"}, {"x.\xff", "\xef\xbf\xbd"},
      // "." components name the folder before them.
      {"/x/a.docx/.", "docx"}, {"a.srt/././/", "srt"}, {"/x/.", ""},
      {".", ""},               {"/.", ""},              {"./notes.md", "md"},
      // ASCII letters only, as the document reader lower-cases them.
      {"Über.ÄÖ", "ÄÖ"},       {"notes.MAR\u212ADOWN", "mar\u212Adown"}, {"x.ΑΣ", "ΑΣ"},
  };
  // Every case runs in the same test, so the path goes into the failure message to show which case
  // failed.
  for (const Case& c : cases) EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
}

// The fixture adds only a builder for translate_files arguments; the reply, state, event sink and
// temporary root come from AppHarness.
class JobCommandsTest : public AppHarness {
 protected:
  // The arguments are {"paths": [...], "to": language}, with German as the target unless a case
  // names another.
  Json files(std::vector<std::string> paths, const char* to = "de") { return {{"paths", paths}, {"to", to}}; }
};

// The checks run in a fixed order: an empty list first, then the first unsupported extension in
// list order, then the model check, which is reached only when every file passes. So "b.PDF" is
// reported, lower-cased, before "c.exe" is looked at.
TEST_F(JobCommandsTest, RefusalsQueueNothing) {
  struct Case {
    std::vector<std::string> paths;
    const char* reply;
  } cases[] = {
      {{}, "error: no files given"},
      {{"a.docx", "b.pdf"}, "error: unsupported file type: .pdf"},
      {{"b.PDF", "c.exe"}, "error: unsupported file type: .pdf"},
      {{".docx"}, "error: unsupported file type: ."},
      {{"notes."}, "error: unsupported file type: ."},
      {{"README"}, "error: unsupported file type: ."},
      {{"a.docx", "b.ÄÖ"}, "error: unsupported file type: .ÄÖ"},
      // The Kelvin sign is no "K": the document reader would not open it.
      {{"notes.MAR\u212ADOWN"}, "error: unsupported file type: .mar\u212Adown"},
      // Every file is supported, but no model is installed.
      {{"a.docx", "b.srt"}, "error: NO_MODEL"},
  };
  // Each refusal is compared as exact text; a refusal always starts with "error: ".
  for (const Case& c : cases) EXPECT_EQ(reply("translate_files", files(c.paths)), c.reply);
  EXPECT_EQ(reply("quick_translate", {{"text", "Hello"}, {"to", "de"}}), "error: NO_MODEL");
  // The job counter still holds its starting value of 1 and no event was sent, so no refused
  // request took an id or queued work.
  EXPECT_EQ(state().next_job_id.load(), 1u);
  EXPECT_TRUE(sink_->events().empty());
}

// With a model installed, whitespace-only text, including the ideographic space, is refused. The
// length limit counts characters, not bytes: 6001 CJK characters (18003 bytes) are refused.
// substr(3) removes one three-byte character, which leaves 6000; the surrounding spaces and
// newline are trimmed away, and the text is accepted as job 1.
TEST_F(JobCommandsTest, QuickTextChecks) {
  install_good_model();
  std::string cjk_6001;
  for (int i = 0; i < 6001; ++i) cjk_6001 += "\u6587";
  struct Case {
    std::string text;
    const char* reply;
  } cases[] = {
      {" \n\t\u3000", "error: nothing to translate"},
      {"", "error: nothing to translate"},
      {cjk_6001, "error: that's too much text for the quick box \u2014 drop it in as a file instead"},
      {"  " + cjk_6001.substr(3) + "\n", "1"},  // 6000 characters, trimmed
  };
  // When the text is accepted, the reply is only the new job's id, as a bare number.
  for (const Case& c : cases) EXPECT_EQ(reply("quick_translate", {{"text", c.text}, {"to", "de"}}), c.reply);
}

// Real jobs on a generated model: ids are shared by files and quick texts,
// paths are echoed exactly as sent, and the worker's results arrive.
TEST_F(JobCommandsTest, JobsGetConsecutiveIdsAndFinish) {
  install_good_model();
  write_file(root_ / "Report.TXT", "Hello world.\n\nSecond paragraph.\n");
  write_file(root_ / "notes.Md", "# Title\n\nSome text.\n");
  std::string report = (root_ / "Report.TXT").string();
  std::string notes = (root_ / "notes.Md").string();
  // The reply lists an id and a path for each file, in the order sent. The paths come back byte
  // for byte, including their upper-case extensions, and the files take ids 1 and 2.
  EXPECT_EQ(reply("translate_files", files({report, notes})),
            R"([{"id":1,"path":")" + report + R"("},{"id":2,"path":")" + notes + R"("}])");
  // The quick text takes the next id from the same counter the files use.
  EXPECT_EQ(reply("quick_translate", {{"text", "  Good morning  "}, {"to", "fr"}}), "3");

  // Both result kinds are counted, and the wait ends once all three jobs have reported.
  auto finished = [](const std::vector<RecordedEvent>& events) {
    int results = 0;
    for (const auto& event : events) results += event.name == "job:result" || event.name == "quick:result";
    return results == 3;
  };
  // ASSERT stops the test if the worker misses the 60-second bound, so the loop below never reads
  // events that did not arrive.
  ASSERT_TRUE(sink_->wait_until(finished, std::chrono::seconds(60)));
  for (const auto& event : sink_->events()) {
    if (event.name != "job:result") continue;
    EXPECT_TRUE(event.payload["ok"].get<bool>()) << event.payload.dump();
    fs::path out = event.payload["result"]["outPath"].get<std::string>();
    EXPECT_TRUE(fs::exists(out)) << out;
    // Each output file sits in a folder of its own one level below config_dir()/output, so its
    // grandparent is the output folder itself.
    EXPECT_EQ(out.parent_path().parent_path(), config_dir() / "output");
  }

  // The preview of a finished job, then forgetting it.
  std::string page = reply("job_preview", {{"id", 1}, {"from", 0}, {"count", 0}});
  // rfind with position 0 tests for a prefix: the page must begin with the job's name, target
  // language and "done" state. A count of 0 still gives this header.
  EXPECT_EQ(page.rfind(R"({"name":"Report.TXT","to":"de","state":"done")", 0), 0u) << page;
  // forget_job answers "null"; the job is gone afterwards, so its preview is refused.
  EXPECT_EQ(reply("forget_job", {{"id", 1}}), "null");
  EXPECT_EQ(reply("job_preview", {{"id", 1}, {"from", 0}, {"count", 5}}), "error: no such job");
  // Forgetting an id that was never issued also answers "null", not an error.
  EXPECT_EQ(reply("forget_job", {{"id", 99}}), "null");
  EXPECT_EQ(reply("cancel_job", {{"id", 12345}}), "null");
  // cancel_job does not check the id: it stores that id in the worker's cancel slot, where the
  // worker can compare it with the job it is running.
  EXPECT_EQ(state().worker.cancel->load(), 12345u);
}

// The longer old destination is replaced as a whole, with no tail left behind, and the copy takes
// the source's permission bits.
TEST_F(JobCommandsTest, ExportReplacesTheDestinationSafely) {
  start();
  fs::path src = root_ / "job" / "contract.de.docx";
  write_file(src, "translated bytes");
  ::chmod(src.c_str(), 0640);
  fs::path dest = root_ / "home" / "contract (German).docx";
  write_file(dest, "the user's old file, which was longer");
  Json args = {{"src", src.string()}, {"dest", dest.string()}};
  EXPECT_EQ(reply("export_file", args), "null");
  EXPECT_EQ(read_file(dest), "translated bytes");
  struct stat st {};
  ::stat(dest.c_str(), &st);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits that stat also
  // reports.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The same file: nothing happens, nothing is truncated.
  EXPECT_EQ(reply("export_file", {{"src", src.string()}, {"dest", src.string()}}), "null");
  // Exporting a file onto itself leaves its content intact.
  EXPECT_EQ(read_file(src), "translated bytes");

  // A source that is gone: the destination stays as it was.
  fs::path gone = root_ / "job" / "gone.docx";
  // A missing source gives an error that names the destination along with the system's error text,
  // and the old destination is left untouched.
  EXPECT_EQ(reply("export_file", {{"src", gone.string()}, {"dest", dest.string()}}),
            "error: could not write " + dest.string() + ": No such file or directory");
  EXPECT_EQ(read_file(dest), "translated bytes");
  fs::path no_folder = root_ / "missing" / "x.docx";
  // A missing destination folder gives the same kind of error; no folder is created.
  EXPECT_EQ(reply("export_file", {{"src", src.string()}, {"dest", no_folder.string()}}),
            "error: could not write " + no_folder.string() + ": No such file or directory");
}

// A pipe as the source, with no writer: the main thread must not wait for
// one, and nothing is written.
TEST_F(JobCommandsTest, ExportRefusesAPipeWithoutWaiting) {
  start();
  fs::path fifo = root_ / "job" / "contract.de.docx";
  fs::create_directories(fifo.parent_path());
  // Without the FIFO the rest of the test would mean nothing, hence ASSERT.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path dest = root_ / "home" / "contract (German).docx";
  write_file(dest, "the user's old file");
  // The request runs on its own thread, so the test can give up if opening the pipe blocks the
  // call.
  auto answered = std::async(std::launch::async, [&] {
    return reply("export_file", {{"src", fifo.string()}, {"dest", dest.string()}});
  });
  if (answered.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Let the blocked open go on, so that the test ends.
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "export_file waits for a writer of the pipe";
  }
  // A FIFO source is refused by its file type, before any data is read.
  EXPECT_EQ(answered.get(), "error: could not write " + dest.string() + ": the source is not a regular file");
  EXPECT_EQ(read_file(dest), "the user's old file");
  // Only the old destination remains in its folder: the refusal left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest.parent_path()), fs::directory_iterator()), 1);
}

// The variable's value is split on ';'. Each entry is trimmed of whitespace, including the
// no-break and em spaces, and empty entries are dropped; unset or empty gives "[]". The value
// holding a non-UTF-8 byte gives "[]" as well.
TEST_F(JobCommandsTest, AutodropList) {
  struct Case {
    const char* value;
    const char* reply;
  } cases[] = {
      {nullptr, "[]"},
      {"", "[]"},
      {" a.docx ;   ; b.srt ;", R"(["a.docx","b.srt"])"},
      {"\u00a0one.txt\u2003", R"(["one.txt"])"},
      {"bad\xff.docx", "[]"},
  };
  for (const Case& c : cases) {
    // Overwrite is on, so each case replaces the value from the case before. The null case unsets
    // the variable, so it is absent rather than empty.
    if (c.value) ::setenv("TRANSLATE_AUTODROP", c.value, 1);
    else ::unsetenv("TRANSLATE_AUTODROP");
    // A null value is labelled "(unset)" in the failure message, since a null pointer cannot be
    // streamed.
    EXPECT_EQ(reply("dev_autodrop"), c.reply) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace velloran_desktop::testing
