#include "desktop/cuda/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "desktop/models/files.h"
#include "platform/platform.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlockSize = 256 * 1024;

std::string os_error_text(int error) { return std::system_category().message(error); }

std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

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
  std::string content(kVersionTag.size() + 1, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

}  // namespace

platform::Result<fs::path, std::string> runtime_dir() {
  if (auto dir = platform::env("TRANSLATE_RUNTIME_DIR")) return fs::path(*dir) / kVersionTag;
  auto config = platform::app_config_dir();
  if (!config) return platform::fail(std::string(models::kNoConfigFolder));
  return *config / "runtimes" / kVersionTag;
}

platform::Result<void, std::string> check_installed(const fs::path& folder, std::span<const CudaFile> files) {
  if (read_marker(folder / kMarkerName) != kVersionTag) {
    return platform::fail(std::string("The CUDA files are not installed. Download them in Settings."));
  }
  for (const CudaFile& file : files) {
    std::error_code ec;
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
  return folder.ok() && check_installed(*folder).ok();
}

platform::Result<std::string, std::string> digest_file(const fs::path& file, const CancelFlag& cancel) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::fail(os_error_text(errno));
  FdCloser closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return platform::fail(std::string("SHA-256 is not available"));
  }
  std::vector<unsigned char> buffer(kBlockSize);
  for (;;) {
    if (auto stop = check_cancel(cancel); !stop) return platform::fail(stop.error());
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(os_error_text(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return to_hex(digest, size);
}

platform::Result<void, std::string> check_cancel(const CancelFlag& cancel) {
  if (cancel.load()) return platform::fail(std::string(kCancelled));
  return {};
}

}  // namespace velloran_desktop::cuda
