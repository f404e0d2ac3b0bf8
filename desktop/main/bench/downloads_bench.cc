// Measures the two hot paths of the downloads against the command-line tools
// that do the same work on the same file, in one run:
//   - a 1 GiB model download from a loopback server, against curl(1), and
//     against curl followed by sync(1) of its file, since the download
//     flushes the finished file to disk;
//   - cuda::digest_file on a 1 GiB file, against sha256sum(1).
// Each side runs three times; the best time counts. Prints the ratios
// (above 1: this code is faster).
#include <fcntl.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/cuda/runtime.h"
#include "desktop/events/event_sink.h"
#include "desktop/main/model_download.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velloran_desktop::models::ModelSpec;

constexpr std::size_t kSize = std::size_t{1} << 30;
constexpr int kRuns = 3;

class NullSink : public velloran_desktop::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

void write_test_file(const fs::path& path) {
  std::vector<char> block(1 << 20);
  unsigned seed = 1;
  for (char& c : block) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  for (std::size_t done = 0; done < kSize; done += block.size()) {
    if (done == 0) std::copy_n("GGUF", 4, block.begin());
    std::fwrite(block.data(), 1, block.size(), out);
    if (done == 0) block[0] ^= 1;
  }
  std::fclose(out);
}

double best_seconds(const std::function<void()>& run, const std::function<void()>& reset) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    reset();
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void run_command(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main() {
  char pattern[] = "/tmp/velloran-downloads-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path source = dir / "source.gguf";
  write_test_file(source);

  // The server streams the file from the page cache in 1 MiB pieces.
  httplib::Server server;
  server.Get("/models/bench.gguf", [&](const httplib::Request&, httplib::Response& res) {
    const int fd = ::open(source.c_str(), O_RDONLY);
    res.set_content_provider(
        kSize, "application/octet-stream",
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> buffer(std::min<std::size_t>(length, 1 << 20));
          const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
          return n > 0 && sink.write(buffer.data(), static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/models";

  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const fs::path models = dir / "config/com.ardentic.translate/models";
  static const ModelSpec spec = {"good", "Good", "Bench", "bench.gguf", 1024, 0, 0, 0, 1, 0, true};
  velloran_desktop::models::DownloadOptions options;
  options.base = base;
  std::atomic<bool> cancel{false};
  NullSink sink;
  const fs::path curl_out = dir / "curl.gguf";

  const std::string curl = "curl -s -o '" + curl_out.string() + "' " + base + "/bench.gguf";
  const double curl_s = best_seconds([&] { run_command(curl); }, [&] { fs::remove(curl_out); });
  // models::download flushes the finished file to disk; so does sync(1) here.
  const double curl_sync_s = best_seconds([&] { run_command(curl + " && sync '" + curl_out.string() + "'"); },
                                          [&] { fs::remove(curl_out); });
  const double ours_s = best_seconds(
      [&] {
        auto outcome = velloran_desktop::models::download(spec, cancel, sink, options);
        if (!outcome) std::fprintf(stderr, "download failed: %s\n", outcome.error().c_str());
      },
      [&] { fs::remove_all(models); });
  std::printf("download 1 GiB over loopback: curl %.2f s (%.0f MiB/s), models::download %.2f s (%.0f MiB/s), ratio %.2fx\n",
              curl_s, 1024 / curl_s, ours_s, 1024 / ours_s, curl_s / ours_s);
  std::printf("  flushed to disk alike: curl + sync %.2f s (%.0f MiB/s), ratio %.2fx\n", curl_sync_s,
              1024 / curl_sync_s, curl_sync_s / ours_s);

  const double sum_s = best_seconds([&] { run_command("sha256sum '" + source.string() + "' > /dev/null"); }, [] {});
  const double digest_s = best_seconds(
      [&] {
        auto digest = velloran_desktop::cuda::digest_file(source, cancel);
        if (!digest) std::fprintf(stderr, "digest failed: %s\n", digest.error().c_str());
      },
      [] {});
  std::printf("SHA-256 of 1 GiB: sha256sum %.2f s (%.0f MiB/s), cuda::digest_file %.2f s (%.0f MiB/s), ratio %.2fx\n",
              sum_s, 1024 / sum_s, digest_s, 1024 / digest_s, sum_s / digest_s);

  server.stop();
  listener.join();
  fs::remove_all(dir);
  return 0;
}
