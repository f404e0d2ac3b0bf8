// The readers' size limits: packages and files crafted in the test must fail
// with a clear error, without the memory their content would take.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

#include "core/doc/document.h"
#include "core/doc/limits.h"
#include "core/doc/tests/crafted_zip.h"
#include "core/doc/tests/test_support.h"
#include "core/doc/zip_archive.h"

namespace velloran_core::doc {
namespace {

using testing::CraftedEntry;
using testing::TempDir;
using testing::crafted_package;
using testing::write_bytes;

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ZipEntryLimit, StopsAtTheLimitWhateverTheDirectoryDeclares) {
  struct Case {
    const char* name;
    std::uint64_t spaces;
    std::optional<std::uint32_t> declared;
    bool fits;
  } cases[] = {
      {"honest, below", 3 * kMiB, {}, true},
      {"honest, exactly the limit", 4 * kMiB - 5, {}, true},
      {"honest, above", 5 * kMiB, {}, false},
      {"declared small, above", 5 * kMiB, 1000, false},
      {"declared small, one byte above", 4 * kMiB - 4, 1000, false},
  };
  for (const Case& c : cases) {
    auto zip = ZipReader::open(crafted_package({{"word/document.xml", "<doc>", c.spaces, "", c.declared}}));
    ASSERT_TRUE(zip.ok()) << c.name;
    auto content = zip->read(0, 4 * kMiB);
    if (c.fits) {
      ASSERT_TRUE(content.ok()) << c.name << ": " << content.error().message();
      EXPECT_EQ(*content, "<doc>" + std::string(c.spaces, ' ')) << c.name;
    } else {
      ASSERT_FALSE(content.ok()) << c.name;
      EXPECT_EQ(content.error().message(), "part too large: word/document.xml") << c.name;
    }
  }
}

// A directory that claims more entries than it can hold is refused before
// anything is allocated for them.
TEST(ZipEntryLimit, DirectoryClaimingMoreEntriesIsRefused) {
  std::string package = crafted_package({{"word/document.xml", "<doc/>"}});
  const std::size_t end_record = package.size() - 22;
  for (std::size_t field : {8, 10}) package[end_record + field] = package[end_record + field + 1] = '\xFF';
  auto zip = ZipReader::open(package);
  ASSERT_FALSE(zip.ok());
  EXPECT_EQ(zip.error().message(), "Zip archive inconsistent");
}

// The child's own virtual memory now, in bytes.
std::uint64_t address_space_in_use() {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Opens `path` in a child process allowed `headroom` bytes of address space
// beyond what it holds when it starts, and returns the error chain it
// reports, "opened", or how the child ended.
std::string open_with_memory_limit(const std::filesystem::path& path, std::uint64_t headroom) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const rlim_t limit = address_space_in_use() + headroom;
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    auto doc = Document::open(path);
    const std::string report = doc ? "opened" : doc.error().chain();
    if (write(pipe_fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

struct PackageCase {
  const char* name;
  std::vector<CraftedEntry> entries;
  std::string expected;
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageLimits : public ::testing::TestWithParam<PackageCase> {};

// Each package must fail within a few hundred megabytes, however far its
// parts would inflate.
TEST_P(PackageLimits, FailInBoundedMemory) {
  TempDir dir;
  const PackageCase& c = GetParam();
  write_bytes(dir / "crafted.docx", crafted_package(c.entries));
  EXPECT_EQ(open_with_memory_limit(dir / "crafted.docx", 768 * kMiB), c.expected);
}

const std::string kBodyStart = testing::document_xml("").substr(0, testing::document_xml("").find("</w:body>"));
const std::string kBodyEnd = "</w:body></w:document>";
const std::string kHeaderStart = "<w:hdr xmlns:w=\"" + std::string(testing::kWordNs) + "\">";

INSTANTIATE_TEST_SUITE_P(
    Crafted, PackageLimits,
    ::testing::Values(
        // 1.2 MB on disk, a 1.2 GB body.
        PackageCase{"DeclaredSizeAboveTheLimit",
                    {{"word/document.xml", kBodyStart, 1200 * kMiB, kBodyEnd}},
                    "part too large: word/document.xml"},
        // The directory claims a small part; the data tells otherwise.
        PackageCase{"ForgedSmallSize",
                    {{"word/document.xml", kBodyStart, 1200 * kMiB, kBodyEnd, 4096}},
                    "part too large: word/document.xml"},
        // Parts that fit one by one but not together.
        PackageCase{"PartsTogetherAboveTheLimit",
                    {{"word/document.xml", testing::document_xml(testing::para("Hello"))},
                     {"word/header1.xml", kHeaderStart, 130 * kMiB, "</w:hdr>"},
                     {"word/header2.xml", kHeaderStart, 130 * kMiB, "</w:hdr>"}},
                    "part too large: word/header2.xml"},
        PackageCase{"Within",
                    {{"word/document.xml", testing::document_xml(testing::para("Hello"))},
                     {"word/header1.xml", kHeaderStart + testing::para("Top") + "</w:hdr>"}},
                    "opened"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text files are read whole: one that is too large, or a link to a device
// that never ends, fails once the limit is passed.
TEST(DocumentLimits, OversizedAndEndlessFilesFail) {
  TempDir dir;
  const auto sparse = [&](const std::string& name, std::uint64_t size) {
    write_bytes(dir / name, "");
    std::filesystem::resize_file(dir / name, size);
  };
  sparse("big.txt", kMaxTextFileBytes + 1);
  sparse("big.srt", kMaxTextFileBytes + 1);
  sparse("big.docx", kMaxPackageBytes + 1);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.md");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.vtt");
  const auto reading = [&](const char* name) {
    return "reading " + (dir / name).string() + ": file too large";
  };
  const std::pair<const char*, std::string> cases[] = {
      {"big.txt", reading("big.txt")},
      {"big.srt", reading("big.srt")},
      {"big.docx", "reading docx zip: file too large"},
      {"zero.md", reading("zero.md")},
      {"zero.vtt", reading("zero.vtt")},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(open_with_memory_limit(dir / name, 512 * kMiB), expected) << name;
  }
}

}  // namespace
}  // namespace velloran_core::doc
