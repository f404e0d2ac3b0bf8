// Whole-file reading, and output files that appear only when complete.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/doc/error.h"

namespace velloran_core::doc {

// The whole content of a file. The error is the system's own message;
// `open_failed`, when given, tells whether the file could not even be
// opened (a folder, for one, opens but cannot be read).
Result<std::string> read_file(const std::filesystem::path& path, bool* open_failed = nullptr);

// A file written under a temporary name in the target's folder and renamed
// onto the target by commit(). Until then the target, which may be the very
// file the output is made from, is untouched; an output that is dropped
// uncommitted is removed.
class OutputFile {
 public:
  // Creates the temporary file. The error is the system's own message.
  static Result<OutputFile> create(const std::filesystem::path& target);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  Result<void> write(std::string_view bytes);
  // Flushes the file to disk and renames it onto the target.
  Result<void> commit();

 private:
  OutputFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `bytes` to `target` through an OutputFile.
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace velloran_core::doc
