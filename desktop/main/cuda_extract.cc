/*
 * Extracts the table's runtime files from one zip archive read through a file descriptor. An entry
 * whose last name component matches a table row has its declared size checked. It is then streamed
 * block by block into "<name>.extracting" while its SHA-256 and byte count are tracked, synced,
 * and only then renamed over the target. A failing entry's temporary file is deleted and the error
 * returned, while files already renamed stay in place.
 */
#include "desktop/main/cuda_extract.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "desktop/cuda/sha256.h"
#include "desktop/main/download_file.h"
#include "platform/platform.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;

// Each zip_fread asks for at most 256 KiB, so memory stays fixed whatever the entry size.
constexpr std::size_t kBlockSize = 256 * 1024;

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using Entry = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

// The last component of an entry name, split at "/" and "\".
std::string_view base_name(std::string_view name) {
  // Either separator counts: "a\b/c.dll" gives "c.dll"; a name without one is returned whole.
  const auto cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// The first row with that exact name, or null, which makes the caller skip the entry.
const CudaFile* row_for(std::string_view name, std::span<const CudaFile> files) {
  for (const CudaFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// Streams one entry into `temporary`; the caller renames it on success.
platform::Result<void, std::string> extract_entry(zip_t* archive, zip_uint64_t index, const CudaFile& row,
                                                  const fs::path& temporary, const CancelFlag& cancel) {
  DownloadFile out;
  // Truncates, so a temporary left by an earlier attempt starts empty.
  if (auto opened = out.open(temporary, /*append=*/false); !opened) return opened;
  Entry entry(zip_fopen_index(archive, index, 0), zip_fclose);
  if (!entry) return platform::fail(zip_text(zip_get_error(archive)));
  auto digest = Sha256::start();
  if (!digest) return platform::fail(digest.error());

  std::vector<char> buffer(kBlockSize);
  std::uint64_t written = 0;
  for (;;) {
    // Cancel is checked before each block, so a stop takes effect within one block.
    if (auto stop = check_cancel(cancel); !stop) return stop;
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n < 0) return platform::fail(zip_text(zip_file_get_error(entry.get())));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    // Stops as soon as the running count passes the table size, before writing the extra bytes.
    if (written > row.size) return platform::fail("Unexpected expanded size for " + std::string(row.name) + ".");
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (auto w = out.write(bytes); !w) return w;
    digest->update(bytes);
  }
  // Synced before the check, so a file that gets renamed is already on disk.
  if (auto synced = out.sync(); !synced) return synced;
  if (written != row.size || digest->finish() != row.sha256) {
    return platform::fail("Verification failed for " + std::string(row.name) + ". Please retry the download.");
  }
  return {};
}

}  // namespace

platform::Result<void, std::string> extract(const fs::path& archive_path, const fs::path& folder,
                                            const CancelFlag& cancel, std::span<const CudaFile> files) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(platform::os_error_text(errno));
  int code = 0;
  // The archive is read from the file as needed, never held in memory whole.
  Archive archive(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code), zip_discard);
  if (!archive) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return platform::fail(text);
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) {
      return platform::fail(zip_text(zip_get_error(archive.get())));
    }
    // Two entries with the same last component both match; the later one replaces the first at its
    // rename.
    const CudaFile* row = row_for(base_name(stat.name), files);
    if (!row) continue;
    // The declared size is checked before any byte is written.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size != row->size) {
      return platform::fail("Unexpected size for " + std::string(row->name) + ".");
    }
    // A library that is in use keeps its old content until the rename.
    const fs::path target = folder / row->name;
    const fs::path temporary = folder / (std::string(row->name) + ".extracting");
    auto extracted = extract_entry(archive.get(), index, *row, temporary, cancel);
    std::error_code ec;
    if (!extracted) {
      fs::remove(temporary, ec);
      return extracted;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return platform::fail(ec.message());
    }
  }
  return {};
}

}  // namespace velloran_desktop::cuda
