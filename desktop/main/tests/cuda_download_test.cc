// The CUDA runtime download against a real loopback server, with small
// synthetic archives and a file table made for them.
#include "desktop/main/cuda_download.h"
#include "desktop/main/cuda_extract.h"

#include <zip.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/main/tests/deadline.h"
#include "desktop/main/tests/loopback_server.h"
#include "desktop/main/tests/timed_sink.h"
#include "platform/testing/temp_dir.h"

namespace velloran_desktop::cuda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::read_file;
using platform::testing::TempDir;
using platform::testing::write_file;
using velloran_desktop::testing::ignore_range;
using velloran_desktop::testing::LoopbackServer;
using velloran_desktop::testing::serve_endless_redirect;
using velloran_desktop::testing::TimedSink;
using velloran_desktop::testing::within;

// Bytes that do not compress, so the archives stay about as large as them.
std::string noise(std::size_t size, unsigned seed) {
  // The string is sized first and then filled in place. Each byte comes from one linear
  // congruential step on `seed`, so a given seed always gives the same bytes, and different seeds
  // give different files.
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so the multiply and add are defined for every seed.
    seed = seed * 1103515245u + 12345u;
    // Keeps the low byte of the state shifted right by 16, so the byte is drawn from its middle
    // bits.
    c = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Writes a ZIP archive of the entries and returns its bytes.
std::string make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // ZIP_TRUNCATE replaces any archive already at `path`, so rebuilding c.zip or a.zip gives only
  // the listed entries.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : entries) {
    // With a last argument of 0, libzip does not free `data`. The buffers are only read at
    // zip_close, so they must stay alive until then, and the caller's vector outlives the call.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    // ZIP_FL_OVERWRITE replaces an entry of the same name instead of failing.
    zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  // The archive reaches the disk at zip_close, so the file read back afterwards holds the final
  // bytes.
  zip_close(archive);
  return read_file(path);
}

// Four runtime files with their sizes and digests, packed into two archives. The names and sizes
// of the archives form the table handed to download.
class CudaDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime folder is moved into the temporary folder. The install lands in its kVersionTag
    // subfolder, which `folder_` records.
    setenv("TRANSLATE_RUNTIME_DIR", (dir_.path() / "rt").c_str(), 1);
    folder_ = dir_.path() / "rt" / kVersionTag;
    const char* names[] = {"ggml-cuda.dll", "cudart64_12.dll", "cublasLt64_12.dll", "cublas64_12.dll"};
    for (int i = 0; i < 4; ++i) {
      // Sizes are 6000, 7000, 8000 and 9000 bytes, with seeds 1 to 4, so every file differs in
      // both size and content.
      contents_[i] = noise(6000 + 1000 * i, i + 1);
      write_file(dir_.path() / "plain" / names[i], contents_[i]);
      std::atomic<bool> no{false};
      // The digests come from plain copies written outside any archive, so verification compares
      // what extraction produced with the true bytes. The cancel flag is never set here.
      digests_[i] = *digest_file(dir_.path() / "plain" / names[i], no);
      files_[i] = {names[i], contents_[i].size(), digests_[i]};
    }
    // The first archive nests its library under a folder and adds a README. The second uses a bare
    // name, a backslash path and a deep path. The install test finds each listed file by its bare
    // name and no README, so entries are matched by their last path part and extra entries are
    // dropped.
    zips_[0] = make_zip(dir_.path() / "a.zip", {{"llama-b9859/ggml-cuda.dll", contents_[0]}, {"llama-b9859/README.md", "hi"}});
    zips_[1] = make_zip(dir_.path() / "b.zip", {{"cudart64_12.dll", contents_[1]},
                                                {"bin\\cublasLt64_12.dll", contents_[2]},
                                                {"x/y/cublas64_12.dll", contents_[3]}});
    // Sizes are taken from the bytes just written, so the table matches what is served exactly. A
    // test that rebuilds an archive must also update its size.
    archives_[0] = {"llama-test-cuda.zip", zips_[0].size()};
    archives_[1] = {"cudart-test-cuda.zip", zips_[1].size()};
  }

  // Routes the archives; `except` leaves one to the test's own route (the
  // first route that matches wins).
  void serve_all(LoopbackServer& server, int except = -1) {
    // Each handler captures a copy of the archive's bytes at registration. A test that rebuilds
    // zips_[1] therefore does so before calling serve_all.
    for (int i = 0; i < 2; ++i) {
      if (i == except) continue;
      server.routes().Get("/rel/" + std::string(archives_[i].name),
                          [bytes = zips_[i]](const httplib::Request&, httplib::Response& res) {
                            res.set_content(bytes, "application/zip");
                          });
    }
  }

  // The base has no trailing slash, because the download appends "/" and the archive name, as the
  // 404 message shows. The 2-second idle limit keeps stalled cases short.
  CudaDownloadOptions options(const LoopbackServer& server) const {
    CudaDownloadOptions o;
    o.base = server.base() + "/rel";
    o.archives = archives_;
    o.files = files_;
    o.idle_timeout = 2s;
    return o;
  }

  // The server is started only here, after each test has added its routes. The download then runs
  // on the test thread with the fixture's cancel flag and sink.
  platform::Result<void, std::string> run(LoopbackServer& server) {
    server.start();
    return download(cancel_, sink_, options(server));
  }

  // The partial file sits in the install folder next to the final files, named after the archive
  // plus ".part".
  fs::path partial(int i) const { return folder_ / (std::string(archives_[i].name) + ".part"); }

  // Progress totals count archive bytes, not extracted file bytes.
  std::uint64_t total() const { return archives_[0].size + archives_[1].size; }

  // The event sent when an archive is whole. `received` counts all archives so far: after the
  // first one it equals archives_[0].size, and after both it equals total().
  nlohmann::ordered_json installing(std::uint64_t received) const {
    return {{"phase", "Checking and installing"}, {"received", received}, {"total", total()}};
  }

  TempDir dir_;
  fs::path folder_;
  std::string contents_[4], digests_[4], zips_[2];
  CudaFile files_[4];
  CudaArchive archives_[2];
  std::atomic<bool> cancel_{false};
  TimedSink sink_;
};

TEST_F(CudaDownload, InstallsVerifiesAndMarks) {
  LoopbackServer server;
  serve_all(server);
  auto outcome = run(server);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // ranges() records each request's Range header, or "" when none was sent. Two empty entries mean
  // that each archive was fetched once, from its start.
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(check_installed(folder_, files_).ok());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read_file(folder_ / files_[i].name), contents_[i]);
  // The marker is written only after every file has been verified.
  EXPECT_EQ(read_file(folder_ / "complete"), "b9859-cuda12.4-v1");
  EXPECT_EQ(read_file(folder_ / "THIRD-PARTY-NOTICES.txt"), notices_text());
  // Only the runtime files, the notices and the marker are left.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 6);

  const auto events = sink_.events();
  // Downloading events come at least 150 ms apart, as ProgressCountsEarlierArchives checks. A
  // loopback download ends sooner than that, which leaves one installing event per archive.
  ASSERT_EQ(events.size(), 2u);  // a quick download shows only the phase changes
  EXPECT_EQ(events[0].payload, installing(archives_[0].size));
  EXPECT_EQ(events[1].payload, installing(total()));

  // Installed: nothing more is fetched or reported.
  ASSERT_TRUE(download(cancel_, sink_, options(server)).ok());
  EXPECT_EQ(server.ranges().size(), 2u);
  EXPECT_EQ(sink_.events().size(), 2u);
}

// A partial longer than the declared size cannot be a prefix of the archive, so it is dropped and
// the whole archive is requested without a Range header.
TEST_F(CudaDownload, OverlongPartialIsFetchedAgain) {
  write_file(partial(0), zips_[0] + "extra");
  LoopbackServer server;
  serve_all(server);
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"", ""}));
}

// A partial of exactly the declared size is taken as fully downloaded. No request is made for it,
// and its installing event comes first.
TEST_F(CudaDownload, CompletePartialGoesStraightToInstalling) {
  write_file(partial(0), zips_[0]);
  LoopbackServer server;
  serve_all(server);
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(server.ranges(), std::vector<std::string>{""});  // the second archive only
  EXPECT_EQ(sink_.events()[0].payload, installing(archives_[0].size));
}

// A 1000-byte partial of the second archive leads to "bytes=1000-" for it alone. The install then
// verifies, so the rest was appended at the right offset.
TEST_F(CudaDownload, ResumesFromThePartialFile) {
  write_file(partial(1), zips_[1].substr(0, 1000));
  LoopbackServer server;
  serve_all(server);
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"", "bytes=1000-"}));
  EXPECT_TRUE(check_installed(folder_, files_).ok());
}

// The handler deletes the partial while answering the range request. The download then fails with
// the system's error text when it goes back to the file, and it does not create a new one.
TEST_F(CudaDownload, PartialThatVanishesBeforeTheAnswerFailsTheResume) {
  write_file(partial(0), zips_[0].substr(0, 1000));
  LoopbackServer server;
  serve_all(server, 0);
  server.routes().Get("/rel/" + std::string(archives_[0].name),
                      [this](const httplib::Request&, httplib::Response& res) {
                        fs::remove(partial(0));
                        res.set_content(zips_[0], "application/zip");  // the rest, as asked
                      });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  // The rest of a file that is gone is of no use: it is not created.
  EXPECT_EQ(outcome.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(partial(0)));
}

// ignore_range makes the server answer the range request with the whole file. The install succeeds
// only if the 1000 'x' bytes are dropped and the body is written from the start.
TEST_F(CudaDownload, WholeFileAnswerToARangeStartsOver) {
  write_file(partial(0), std::string(1000, 'x'));
  LoopbackServer server;
  serve_all(server, 0);
  server.routes().Get("/rel/" + std::string(archives_[0].name),
                      [bytes = zips_[0]](const httplib::Request& req, httplib::Response& res) {
                        ignore_range(req);
                        res.set_content(bytes, "application/zip");
                      });
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(server.ranges()[0], "bytes=1000-");
}

// For an archive of N bytes the expected header is "bytes 1000-(N-1)/N"; this one says 1000-N. The
// mismatch fails the download, and the partial stays exactly as it was, with nothing appended.
TEST_F(CudaDownload, UnexpectedRangeFails) {
  write_file(partial(0), zips_[0].substr(0, 1000));
  LoopbackServer server;
  const std::string range = "bytes 1000-" + std::to_string(archives_[0].size) + "/" + std::to_string(archives_[0].size);
  server.routes().Get("/rel/" + std::string(archives_[0].name),
                      [this, range](const httplib::Request& req, httplib::Response& res) {
                        ignore_range(req);
                        res.status = 206;
                        res.set_header("Content-Range", range);  // the last byte is off by one
                        res.set_content(zips_[0].substr(1000), "application/zip");
                      });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "The download server returned an unexpected range. Please retry.");
  EXPECT_EQ(read_file(partial(0)), zips_[0].substr(0, 1000));
}

// The server's answer ends after 2000 of the archive's bytes. Those bytes stay in the .part file,
// so a retry can ask for "bytes=2000-".
TEST_F(CudaDownload, ShortBodyKeepsThePartialForResume) {
  LoopbackServer server;
  server.routes().Get("/rel/" + std::string(archives_[0].name),
                      [this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(zips_[0].substr(0, 2000), "application/zip");
                      });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "The runtime download was incomplete. Please retry to resume.");
  EXPECT_EQ(read_file(partial(0)), zips_[0].substr(0, 2000));
}

// A body even 4 bytes over the declared size is refused.
TEST_F(CudaDownload, LargerBodyFails) {
  LoopbackServer server;
  server.routes().Get("/rel/" + std::string(archives_[0].name),
                      [this](const httplib::Request&, httplib::Response& res) {
                        res.set_content(zips_[0] + "more", "application/zip");
                      });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "The runtime download is larger than expected.");
}

// No routes are added, so the first archive gets a 404. The message gives the status and the full
// URL, built as base, "/" and name.
TEST_F(CudaDownload, ErrorStatusFails) {
  LoopbackServer server;
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "HTTP status 404 for " + server.base() + "/rel/llama-test-cuda.zip");
}

// The archive's path answers with a redirect whose body never ends. The download gives up after
// 65536 bytes of it, leaving the partial as it was. `within` sets the cancel flag if the download
// is still running after 10 seconds.
TEST_F(CudaDownload, RedirectWhoseBodyNeverEndsFails) {
  write_file(partial(0), zips_[0].substr(0, 1000));
  LoopbackServer server;
  const std::string path = "/rel/" + std::string(archives_[0].name);
  serve_endless_redirect(server, path, "/files/a.zip", 16 * 1024, std::chrono::milliseconds(0));
  server.start();
  auto outcome = within(10s, cancel_, [&] { return download(cancel_, sink_, options(server)); });
  ASSERT_TRUE(outcome) << "the download was still running after 10 seconds";
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), "the redirect from " + server.base() + path + " sent more than 65536 bytes");
  EXPECT_EQ(read_file(partial(0)), zips_[0].substr(0, 1000));
}

// The cancel flag is set before the start. The complete partial needs no request, so the cancel is
// met during extraction. The partial is kept for the next try, and no runtime file is installed.
TEST_F(CudaDownload, CancelDuringExtractionKeepsThePartial) {
  write_file(partial(0), zips_[0]);
  cancel_ = true;
  LoopbackServer server;
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Download cancelled.");
  EXPECT_EQ(read_file(partial(0)), zips_[0]);
  EXPECT_FALSE(fs::exists(folder_ / "ggml-cuda.dll"));
}

// A partial of the right size that is no ZIP fails with libzip's text. It is deleted, because its
// length would otherwise make the next run skip the download and fail again.
TEST_F(CudaDownload, FailedExtractionDeletesThePartial) {
  write_file(partial(0), std::string(archives_[0].size, 'x'));  // right size, no archive
  LoopbackServer server;
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Not a zip archive");
  EXPECT_FALSE(fs::exists(partial(0)));
}

// The rebuilt second archive lacks cublas64_12.dll. The check after extraction fails with the
// system's text for the missing file, so no marker is written.
TEST_F(CudaDownload, MissingFileFailsVerification) {
  zips_[1] = make_zip(dir_.path() / "c.zip", {{"cudart64_12.dll", contents_[1]}, {"cublasLt64_12.dll", contents_[2]}});
  archives_[1].size = zips_[1].size();
  LoopbackServer server;
  serve_all(server);
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(folder_ / "complete"));
}

// Verification compares digests, not only sizes, so a leftover file of the right size still fails.
TEST_F(CudaDownload, DamagedFileLeftFromBeforeFailsVerification) {
  // The second archive lacks cublas64_12.dll; an old copy of the right size
  // but other content is in the folder.
  zips_[1] = make_zip(dir_.path() / "c.zip", {{"cudart64_12.dll", contents_[1]}, {"cublasLt64_12.dll", contents_[2]}});
  archives_[1].size = zips_[1].size();
  write_file(folder_ / "cublas64_12.dll", noise(files_[3].size, 99));
  LoopbackServer server;
  serve_all(server);
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "The downloaded cublas64_12.dll failed verification. Download the CUDA files again.");
  EXPECT_FALSE(fs::exists(folder_ / "complete"));
}

// Once the marker is removed, the files in the folder are not taken as installed. Both archives
// are fetched again, making 4 requests in all, and the damaged file is restored.
TEST_F(CudaDownload, DamagedInstallWithoutMarkerIsFetchedAgain) {
  LoopbackServer server;
  serve_all(server);
  ASSERT_TRUE(run(server).ok());
  fs::remove(folder_ / "complete");
  write_file(folder_ / "cublas64_12.dll", noise(files_[3].size, 99));
  auto outcome = download(cancel_, sink_, options(server));
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(read_file(folder_ / "cublas64_12.dll"), contents_[3]);
  EXPECT_EQ(server.ranges().size(), 4u);
}

// The second archive is about 24000 bytes of entries plus ZIP overhead, sent 800 bytes every 30
// ms. That is roughly 31 writes, close to a second, which leaves room for several Downloading
// events. Each event counts the whole first archive, stays within total(), and comes at least 150
// ms after the one before.
TEST_F(CudaDownload, ProgressCountsEarlierArchives) {
  LoopbackServer server;
  serve_all(server, 1);
  // The second archive trickles in over about a second.
  server.routes().Get("/rel/" + std::string(archives_[1].name),
                      [this](const httplib::Request&, httplib::Response& res) {
                        res.set_content_provider(zips_[1].size(), "application/zip",
                                                 [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                                   std::this_thread::sleep_for(30ms);
                                                   // Each write is capped at 800 bytes. Returning true
                                                   // keeps the provider being called until the declared
                                                   // size has been sent.
                                                   sink.write(zips_[1].data() + offset, std::min<std::size_t>(length, 800));
                                                   return true;
                                                 });
                      });
  ASSERT_TRUE(run(server).ok());
  const auto events = sink_.events();
  const auto times = sink_.times();
  std::vector<std::size_t> downloading;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].payload["phase"] == "Downloading") downloading.push_back(i);
  }
  ASSERT_GE(downloading.size(), 3u);
  for (std::size_t k = 0; k < downloading.size(); ++k) {
    const std::uint64_t received = events[downloading[k]].payload["received"];
    EXPECT_GT(received, archives_[0].size);
    EXPECT_LE(received, total());
    EXPECT_EQ(events[downloading[k]].payload["total"], total());
    if (k > 0) {
      EXPECT_GE(times[downloading[k]] - times[downloading[k - 1]], 150ms);
    }
  }
}

// run_download_task calls the release callback after the progress events and before the final
// event. With two installing events already sent, `at_release` is 2, and cuda:done with a null
// payload follows.
TEST_F(CudaDownload, TaskReleasesTheSlotBeforeTheFinalEvent) {
  LoopbackServer server;
  serve_all(server);
  server.start();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::size_t at_release = 99;
  run_download_task(cancel, sink_, [&] { at_release = sink_.events().size(); }, options(server));
  ASSERT_EQ(sink_.events().size(), 3u);
  EXPECT_EQ(at_release, 2u);
  EXPECT_EQ(sink_.events()[2].name, "cuda:done");
  EXPECT_TRUE(sink_.events()[2].payload.is_null());

  // Removing the marker makes the second task do real work, and the set cancel flag stops it.
  // Release comes after the three earlier events, then cuda:error carries the message.
  fs::remove(folder_ / "complete");
  cancel->store(true);
  run_download_task(cancel, sink_, [&] { at_release = sink_.events().size(); }, options(server));
  EXPECT_EQ(at_release, 3u);
  ASSERT_EQ(sink_.events().size(), 4u);
  EXPECT_EQ(sink_.events()[3].name, "cuda:error");
  EXPECT_EQ(sink_.events()[3].payload.dump(), R"({"message":"Download cancelled."})");
}

// Reuses the fixture's a.zip, b.zip and file table, but calls extract directly, with no server.
class CudaExtract : public CudaDownload {};

TEST_F(CudaExtract, WrongDeclaredSize) {
  // The table declares one byte more than the entry really has, so extraction stops with the size
  // error for that file.
  files_[0].size += 1;
  fs::create_directories(folder_);
  auto outcome = extract(dir_.path() / "a.zip", folder_, cancel_, files_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Unexpected size for ggml-cuda.dll.");
}

TEST_F(CudaExtract, WrongDigestLeavesTheOldFileAlone) {
  // Changes the first hex digit so the digest cannot match. The old file keeps its content, and it
  // is the only entry left in the folder: nothing replaces it unless the digest matches.
  digests_[1][0] = digests_[1][0] == '0' ? '1' : '0';
  files_[1].sha256 = digests_[1];
  write_file(folder_ / "cudart64_12.dll", "the library in use");
  auto outcome = extract(dir_.path() / "b.zip", folder_, cancel_, files_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "Verification failed for cudart64_12.dll. Please retry the download.");
  EXPECT_EQ(read_file(folder_ / "cudart64_12.dll"), "the library in use");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// A missing archive fails with the system's error text.
TEST_F(CudaExtract, MissingArchive) {
  auto outcome = extract(dir_.path() / "none.zip", folder_, cancel_, files_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "No such file or directory");
}

// Corrupts a byte of stored data, so the archive's own checksum fails while the entry is read.
// Nothing is left in the folder.
TEST_F(CudaExtract, DamagedEntryFailsItsChecksum) {
  std::string bytes = read_file(dir_.path() / "b.zip");
  bytes[100] ^= 0x55;  // inside the first entry's data
  write_file(dir_.path() / "bad.zip", bytes);
  fs::create_directories(folder_);
  auto outcome = extract(dir_.path() / "bad.zip", folder_, cancel_, files_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_FALSE(fs::exists(folder_ / "cudart64_12.dll"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

// Without the variable, the built-in release address is used. With it, the value's trailing slash
// is removed, while the archive table stays the built-in one.
TEST(CudaDownloadOptions, FromTheEnvironment) {
  unsetenv("TRANSLATE_CUDA_RELEASE_BASE");
  EXPECT_EQ(CudaDownloadOptions::from_environment().base,
            "https://github.com/ggml-org/llama.cpp/releases/download/b9859");
  setenv("TRANSLATE_CUDA_RELEASE_BASE", "http://127.0.0.1:9/rel/", 1);
  EXPECT_EQ(CudaDownloadOptions::from_environment().base, "http://127.0.0.1:9/rel");
  EXPECT_EQ(CudaDownloadOptions::from_environment().archives.size(), 2u);
  EXPECT_EQ(CudaDownloadOptions::from_environment().archives[1].name, "cudart-llama-bin-win-cuda-12.4-x64.zip");
}

// The text that the install writes as THIRD-PARTY-NOTICES.txt: the title line first, then the
// engine release, its licence and the CUDA terms.
TEST(Notices, TitleEngineLicenceAndCudaTerms) {
  const std::string_view text = notices_text();
  EXPECT_TRUE(text.starts_with("Ardentic Translate: optional CUDA runtime, third-party notices\n"));
  EXPECT_NE(text.find("llama.cpp release b9859"), std::string_view::npos);
  EXPECT_NE(text.find("MIT License"), std::string_view::npos);
  EXPECT_NE(text.find("End User License Agreement"), std::string_view::npos);
  EXPECT_NE(text.find("Attachment A"), std::string_view::npos);
}

}  // namespace
}  // namespace velloran_desktop::cuda
