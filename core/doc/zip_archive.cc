/*
 * Wraps libzip so that archives are read from and built in memory. ZipReader keeps its input bytes
 * alive for the archive opened on them and reads entries under a size cap. ZipWriter opens a new
 * archive on a kept buffer source and queues entries as libzip sources; only finish runs
 * zip_close, which compresses everything into that buffer, and then reads it back out. Entry data
 * is therefore pulled at finish time: literal contents wait in contents_, and copied entries are
 * read from their ZipReader through read_entry_copy, a callback source whose EntryCopy state
 * libzip owns once the source exists.
 */
#include "core/doc/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <ctime>

namespace velloran_core::doc {
namespace {

// Takes the message, then releases the error's resources, so each zip_error_t passed here is
// finished with.
Error zip_error_of(zip_error_t* error) {
  Error e(zip_error_strerror(error));
  zip_error_fini(error);
  return e;
}

Error archive_error(zip_t* archive) { return Error(zip_strerror(archive)); }

// An entry of another archive, read through zip_fread only when the writer
// asks for it, so that its decompression and checksum are checked exactly
// as for a whole read.
struct EntryCopy {
  zip_t* archive;
  zip_uint64_t index;
  zip_stat_t stat;
  zip_file_t* file = nullptr;
  zip_error_t error;
};

void set_error(zip_error_t& to, const zip_error_t* from) {
  zip_error_set(&to, zip_error_code_zip(from), zip_error_code_system(from));
}

// libzip drives this callback: OPEN before reading, READ until it returns 0, CLOSE, and FREE once
// when the source is released.
zip_int64_t read_entry_copy(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& copy = *static_cast<EntryCopy*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      copy.file = zip_fopen_index(copy.archive, copy.index, 0);
      if (copy.file == nullptr) {
        set_error(copy.error, zip_get_error(copy.archive));
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      const zip_int64_t n = zip_fread(copy.file, data, length);
      if (n < 0) set_error(copy.error, zip_file_get_error(copy.file));
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (copy.file != nullptr) zip_fclose(copy.file);
      copy.file = nullptr;
      return 0;
    // Reports only the size and time set by add_copy, not the source entry's compressed size or
    // CRC, so the writer compresses the data afresh.
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &copy.error);
      if (stat == nullptr) return -1;
      *stat = copy.stat;
      return 0;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&copy.error, data, length);
    case ZIP_SOURCE_FREE:
      if (copy.file != nullptr) zip_fclose(copy.file);
      zip_error_fini(&copy.error);
      // FREE is the last command, so the state deletes itself here; once zip_source_function has
      // succeeded nothing else may delete it.
      delete &copy;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&copy.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

Result<ZipReader> ZipReader::open(std::string bytes) {
  zip_error_t error;
  // libzip takes zero bytes for an empty archive; no document is one.
  if (bytes.empty()) {
    zip_error_init_with_code(&error, ZIP_ER_NOZIP);
    return platform::fail(zip_error_of(&error));
  }
  // The bytes sit on the heap so their address survives moves of the ZipReader; the buffer source
  // is created with freep 0 and never frees them.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
  if (source == nullptr) return platform::fail(zip_error_of(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // After a failed zip_open_from_source the source still belongs to the caller.
    zip_source_free(source);
    return platform::fail(zip_error_of(&error));
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // A negative count, libzip's error value, is read as an empty archive.
  return ZipReader(std::move(owned), archive, count < 0 ? 0 : static_cast<std::size_t>(count));
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      archive_(std::exchange(other.archive_, nullptr)),
      count_(other.count_) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  // Swapping hands this reader's old archive and bytes to `other`, whose destructor releases them.
  std::swap(bytes_, other.bytes_);
  std::swap(archive_, other.archive_);
  std::swap(count_, other.count_);
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Result<std::string> ZipReader::name(std::size_t index) const {
  // ZIP_FL_ENC_RAW returns the name bytes as stored, unconverted; an index out of range yields
  // null and libzip's error.
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return platform::fail(archive_error(archive_));
  return std::string(name);
}

Result<std::string> ZipReader::read(std::size_t index, std::size_t max_bytes) const {
  const auto too_large = [&] {
    auto entry = name(index);
    return fail_with("part too large: " + (entry ? *entry : std::to_string(index)));
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  const bool sized = zip_stat_index(archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
  if (sized && stat.size > max_bytes) return too_large();
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return platform::fail(archive_error(archive_));
  std::string content;
  // The declared size is only a hint: a forged one must not reserve memory
  // that the data never fills.
  if (sized) content.reserve(std::min<zip_uint64_t>(stat.size, 64u << 20));
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      Error error(zip_file_strerror(file));
      zip_fclose(file);
      return platform::fail(std::move(error));
    }
    if (n == 0) break;
    // content never exceeds max_bytes, so the subtraction cannot wrap. Example: with max_bytes 100
    // and 96 bytes read, a chunk of 5 fails because 5 > 4.
    if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
      zip_fclose(file);
      return too_large();
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return content;
}

Result<ZipWriter> ZipWriter::create() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (sink == nullptr) return platform::fail(zip_error_of(&error));
  zip_source_keep(sink);  // read the finished archive out of it after zip_close
  zip_t* archive = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // zip_source_keep gave the sink a second reference, so releasing it after a failed open takes
    // two frees.
    zip_source_free(sink);
    zip_source_free(sink);
    return platform::fail(zip_error_of(&error));
  }
  zip_error_fini(&error);
  return ZipWriter(sink, archive);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : sink_(std::exchange(other.sink_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      contents_(std::move(other.contents_)) {}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  // Releases the reference kept in create, which outlives zip_close.
  if (sink_ != nullptr) zip_source_free(sink_);
}

Result<void> ZipWriter::add(const std::string& name, std::string content, int level) {
  // A deque keeps earlier strings in place as new ones are added, and libzip reads stored.data()
  // only during zip_close.
  const std::string& stored = contents_.emplace_back(std::move(content));
  zip_source_t* source = zip_source_buffer(archive_, stored.data(), stored.size(), 0);
  if (source == nullptr) return platform::fail(archive_error(archive_));
  return add_source(name, source, level);
}

Result<void> ZipWriter::add_copy(const ZipReader& source, std::size_t index, int level) {
  auto name = source.name(index);
  if (!name) return platform::fail(std::move(name).error());
  zip_stat_t declared;
  zip_stat_init(&declared);
  if (zip_stat_index(source.archive_, index, 0, &declared) != 0) {
    return platform::fail(archive_error(source.archive_));
  }
  // Owned here until zip_source_function succeeds, then by the source, whose FREE command deletes
  // it.
  auto* copy = new EntryCopy{source.archive_, index, {}, nullptr, {}};
  zip_stat_init(&copy->stat);
  // The size lets the writer choose the entry's format up front; the
  // written entry gets a time stamp of its own, as every written entry does.
  copy->stat.valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  copy->stat.size = declared.size;
  copy->stat.mtime = std::time(nullptr);
  zip_error_init(&copy->error);
  zip_source_t* entry = zip_source_function(archive_, read_entry_copy, copy);
  if (entry == nullptr) {
    zip_error_fini(&copy->error);
    delete copy;
    return platform::fail(archive_error(archive_));
  }
  return add_source(*name, entry, level);
}

Result<void> ZipWriter::add_source(const std::string& name, zip_source_t* source, int level) {
  // On success the archive owns `source`; on failure it stays with the caller, hence the free.
  // ZIP_FL_ENC_GUESS lets libzip judge the name's encoding.
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return platform::fail(archive_error(archive_));
  }
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               static_cast<zip_uint32_t>(level)) != 0) {
    // The source already belongs to the archive here, so it is not freed.
    return platform::fail(archive_error(archive_));
  }
  return {};
}

Result<std::string> ZipWriter::finish() {
  std::string bytes;
  auto finished = finish([&](std::string_view piece) -> Result<void> {
    bytes += piece;
    return {};
  });
  if (!finished) return platform::fail(std::move(finished).error());
  return bytes;
}

Result<void> ZipWriter::finish(const std::function<Result<void>(std::string_view)>& write) {
  // zip_close reads every queued source and writes the archive into the sink; only after it
  // succeeds are the handle and the contents it read dropped. On failure archive_ stays set and
  // the destructor discards it.
  if (zip_close(archive_) != 0) return platform::fail(archive_error(archive_));
  archive_ = nullptr;
  contents_.clear();

  // Reopened for reading, the kept sink yields the finished archive bytes.
  if (zip_source_open(sink_) != 0) return platform::fail(Error(zip_error_strerror(zip_source_error(sink_))));
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(sink_, buffer, sizeof buffer);
    if (n < 0) {
      Error error(zip_error_strerror(zip_source_error(sink_)));
      zip_source_close(sink_);
      return platform::fail(std::move(error));
    }
    if (n == 0) break;
    // A failing write stops the copy and its error is returned unchanged.
    if (auto written = write(std::string_view(buffer, static_cast<std::size_t>(n))); !written) {
      zip_source_close(sink_);
      return written;
    }
  }
  zip_source_close(sink_);
  return {};
}

}  // namespace velloran_core::doc
