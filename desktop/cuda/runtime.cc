/*
 * Finds the CUDA runtime folder, checks an install by its marker content and its file sizes, and
 * computes SHA-256 digests of files with a cancel flag. The marker and digest readers use raw
 * POSIX reads, and FdCloser closes the descriptor on every return path. digest_file passes each
 * block it reads to Sha256 and looks at the cancel flag before each read.
 */
#include "desktop/cuda/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "desktop/cuda/sha256.h"
#include "desktop/models/files.h"
#include "platform/platform.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = 256 * 1024;

// Closes the descriptor when the scope ends, early returns included.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// The marker's content, read up to one byte more than the tag holds, so
// that a longer marker never equals it; nothing when it cannot be read.
std::optional<std::string> read_marker(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  // One byte beyond the tag: a marker holding "tag\n" reads as the tag plus "\n" and so does not
  // compare equal.
  std::string content(kVersionTag.size() + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    // A read interrupted by a signal is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file before the buffer is full; the content is shorter than the buffer.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Drops the unfilled bytes, so a short marker compares by its real length.
  content.resize(got);
  return content;
}

}  // namespace

platform::Result<fs::path, std::string> runtime_dir() {
  // The variable takes precedence over the config folder.
  if (auto dir = platform::env("TRANSLATE_RUNTIME_DIR")) return fs::path(*dir) / kVersionTag;
  auto config = platform::app_config_dir();
  if (!config) return platform::fail(std::string(models::kNoConfigFolder));
  return *config / "runtimes" / kVersionTag;
}

platform::Result<void, std::string> check_installed(const fs::path& folder, std::span<const CudaFile> files) {
  // An unreadable marker (nullopt) never equals the tag, so it counts as not installed.
  if (read_marker(folder / kMarkerName) != kVersionTag) {
    return platform::fail(std::string("The CUDA files are not installed. Download them in Settings."));
  }
  // Files are checked in table order, and the first failure is returned.
  for (const CudaFile& file : files) {
    std::error_code ec;
    // file_size follows symbolic links, and it reports an error for a directory or a missing file.
    const std::uintmax_t size = fs::file_size(folder / file.name, ec);
    if (ec || size != file.size) {
      return platform::fail("The CUDA file " + std::string(file.name) +
                            " is missing or damaged. Download the CUDA files again.");
    }
  }
  return {};
}

bool installed() {
  auto folder = runtime_dir();
  // Uses the built-in kRuntimeFiles table; a missing folder and a failed check both give false.
  return folder.ok() && check_installed(*folder).ok();
}

platform::Result<std::string, std::string> digest_file(const fs::path& file, const CancelFlag& cancel) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(platform::os_error_text(errno));
  FdCloser closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  auto sha = Sha256::start();
  if (!sha) return platform::fail(sha.error());
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    // Checked before the first read as well, so a flag that is already set fails before any byte
    // is hashed.
    if (auto stop = check_cancel(cancel); !stop) return platform::fail(stop.error());
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::os_error_text(errno));
    }
    if (n == 0) break;
    sha->update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // A zero-byte file yields the digest of empty input.
  return sha->finish();
}

platform::Result<void, std::string> check_cancel(const CancelFlag& cancel) {
  if (cancel.load()) return platform::fail(std::string(kCancelled));
  return {};
}

}  // namespace velloran_desktop::cuda
