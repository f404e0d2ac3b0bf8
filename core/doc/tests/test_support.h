// Helpers for the document tests: a temporary folder, files, and small
// DOCX packages built from XML written in the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/doc/zip_archive.h"

namespace velloran_core::doc::testing {

inline constexpr const char* kWordNs =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloran-doc-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

using Entries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const Entries& entries) {
  auto zip = ZipWriter::create();
  ASSERT_TRUE(zip.ok());
  for (const auto& [name, content] : entries) ASSERT_TRUE(zip->add(name, content, 6).ok());
  auto bytes = zip->finish();
  ASSERT_TRUE(bytes.ok());
  write_bytes(path, *bytes);
}

// Every entry of a package, decompressed, in archive order.
inline Entries read_zip(const std::filesystem::path& path) {
  Entries entries;
  auto zip = ZipReader::open(read_bytes(path));
  EXPECT_TRUE(zip.ok()) << path;
  if (!zip.ok()) return entries;
  for (std::size_t i = 0; i < zip->entry_count(); ++i) {
    entries.emplace_back(*zip->name(i), *zip->read(i, std::size_t{1} << 30));
  }
  return entries;
}

// A word/document.xml whose body is `body`.
inline std::string document_xml(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<w:document xmlns:w=\"") +
         kWordNs + "\"><w:body>" + body + "</w:body></w:document>";
}

// A part other than the body (header, footer, notes) holding `content`.
inline std::string part_xml(const std::string& root, const std::string& content) {
  return "<" + root + " xmlns:w=\"" + kWordNs + "\">" + content + "</" + root + ">";
}

// A one-paragraph, one-run paragraph.
inline std::string para(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A minimal package: content types, relationships, the body and `extra`.
inline void write_docx(const std::filesystem::path& path, const std::string& body,
                       const Entries& extra = {}) {
  Entries entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
       "content-types\"/>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships/>"},
      {"word/document.xml", document_xml(body)},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  write_zip(path, entries);
}

}  // namespace velloran_core::doc::testing
