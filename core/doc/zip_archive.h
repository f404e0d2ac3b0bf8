// ZIP packages read from and written to memory, through libzip.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/doc/error.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace velloran_core::doc {

// A ZIP archive held in memory. Errors are libzip's own messages.
class ZipReader {
 public:
  static Result<ZipReader> open(std::string bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Entries in the archive's own order.
  std::size_t entry_count() const { return count_; }
  Result<std::string> name(std::size_t index) const;
  // The entry's whole decompressed content, of at most `max_bytes` bytes.
  // A larger entry fails with "part too large: {name}", before inflating
  // when the directory declares its size, or as soon as the data passes the
  // limit (a declared size may lie).
  Result<std::string> read(std::size_t index, std::size_t max_bytes) const;

 private:
  ZipReader(std::unique_ptr<std::string> bytes, zip_t* archive, std::size_t count)
      : bytes_(std::move(bytes)), archive_(archive), count_(count) {}

  friend class ZipWriter;

  std::unique_ptr<std::string> bytes_;  // libzip reads from it in place
  zip_t* archive_ = nullptr;
  std::size_t count_ = 0;
};

// A new ZIP archive built in memory, every entry compressed with deflate.
class ZipWriter {
 public:
  static Result<ZipWriter> create();

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  Result<void> add(const std::string& name, std::string content, int level);
  // Adds entry `index` of `source` under the same name, decompressed and
  // compressed again. It is read only by finish(), one entry at a time, so
  // `source` must outlive this writer's finish().
  Result<void> add_copy(const ZipReader& source, std::size_t index, int level);
  // Writes the central directory and returns the whole archive.
  Result<std::string> finish();
  // The same, handing the archive to `write` piece by piece instead, so it
  // is never copied whole.
  Result<void> finish(const std::function<Result<void>(std::string_view)>& write);

 private:
  ZipWriter(zip_source_t* sink, zip_t* archive) : sink_(sink), archive_(archive) {}
  // Takes `source` whatever the outcome.
  Result<void> add_source(const std::string& name, zip_source_t* source, int level);

  zip_source_t* sink_ = nullptr;
  zip_t* archive_ = nullptr;
  std::deque<std::string> contents_;  // must stay in place until finish()
};

}  // namespace velloran_core::doc
