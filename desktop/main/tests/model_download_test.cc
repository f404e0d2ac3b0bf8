// The model download task against real loopback servers: resume, servers
// that ignore or botch ranges, error statuses, short and wrong bodies,
// redirects, stalls, progress pacing, the legacy clean-up and TLS.
#include "desktop/main/model_download.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/main/tests/deadline.h"
#include "desktop/main/tests/fsync_log.h"
#include "desktop/main/tests/loopback_server.h"
#include "desktop/main/tests/timed_sink.h"
#include "desktop/models/files.h"
#include "platform/testing/temp_dir.h"

namespace velloran_desktop::models {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::read_file;
using platform::testing::TempDir;
using platform::testing::write_file;
using velloran_desktop::testing::ignore_range;
using velloran_desktop::testing::LoopbackServer;
using velloran_desktop::testing::serve_endless_redirect;
using velloran_desktop::testing::StalledServer;
using velloran_desktop::testing::TimedSink;
using velloran_desktop::testing::within;

// The folder comes from a compile definition; it holds the server, impostor and authority
// certificates that the TLS tests load.
const fs::path kCerts = VELLORAN_TEST_CERTS_DIR;

// A catalogue-like row for a small file; the events must carry its id.
const ModelSpec kSpec = {"better", "Better", "Test model", "test.gguf", 1, 0, 0, 0, 1, 0, true};
// kTotal is the catalogue's size of 1 MiB. The final progress event reports it as both received
// and total, whatever number of bytes the test server actually sent.
constexpr std::uint64_t kTotal = 1024 * 1024;  // sizeMb in bytes

// The file starts with the "GGUF" magic, followed by a repeating run of letters indexed by
// position. A shorter result is therefore always a prefix of a longer one, so model_bytes(500) is
// exactly the first 500 bytes of model_bytes(5000). Sizes under 4 cut into the magic; for example,
// 2 gives "GG".
std::string model_bytes(std::size_t size) {
  std::string bytes = "GGUF";
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 23);
  bytes.resize(size);
  return bytes;
}

// An ordered_json is used, so its dump keeps the key order id, received, total, and payloads can
// be compared as text.
nlohmann::ordered_json progress(std::uint64_t received) {
  return {{"id", "better"}, {"received", received}, {"total", kTotal}};
}

class ModelDownload : public ::testing::Test {
 protected:
  // The config home is pointed at a fresh temporary folder for each test. The model is expected at
  // models/test.gguf, and the unfinished download at test.gguf.part beside it.
  void SetUp() override {
    models_ = platform::testing::use_config_home(dir_.path()) / "models";
    destination_ = models_ / kSpec.file;
    partial_ = models_ / "test.gguf.part";
  }

  // With this base, the model is requested at /models/test.gguf. The 2-second idle timeout keeps
  // the stall tests short; the environment default is 30 s.
  DownloadOptions options(const LoopbackServer& server) const {
    DownloadOptions o;
    o.base = server.base() + "/models";
    o.idle_timeout = 2s;
    return o;
  }

  // The server starts only here, after the test has added its routes, because start() must follow
  // routing. The download then runs on the test's own thread.
  platform::Result<void, std::string> run(LoopbackServer& server) {
    server.start();
    return download(kSpec, cancel_, sink_, options(server));
  }

  // The route of the model file: the whole body, ranges served by the server.
  void serve(LoopbackServer& server, const std::string& body) {
    // set_content lets the server library itself answer Range requests with 206 and the matching
    // slice of the body.
    server.routes().Get("/models/test.gguf", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
  }

  // Whether the file was flushed under its partial name before the folder,
  // which then holds the model's name, was flushed.
  ::testing::AssertionResult flushed_before_the_rename() const {
    // The fsync log records paths in call order. The models folder is made canonical because the
    // recorded paths come from /proc/self/fd links, which name resolved paths.
    const auto synced = velloran_desktop::testing::fsynced_paths();
    const fs::path folder = fs::canonical(models_);
    // place gives the index of the first match, or the log's length when the path was never
    // flushed.
    auto place = [&](const fs::path& path) {
      return std::find(synced.begin(), synced.end(), path.string()) - synced.begin();
    };
    const auto file = place(folder / "test.gguf.part");
    const auto names = place(folder);
    if (file == std::ssize(synced)) return ::testing::AssertionFailure() << "the partial file was not flushed";
    if (names == std::ssize(synced)) return ::testing::AssertionFailure() << "the models folder was not flushed";
    // The file's flush must come earlier in the log than the folder's flush.
    if (file > names) return ::testing::AssertionFailure() << "the folder was flushed before the file";
    return ::testing::AssertionSuccess();
  }

  TempDir dir_;
  fs::path models_, destination_, partial_;
  // The flag is handed to download by reference, so a second thread can set it while a download
  // runs.
  std::atomic<bool> cancel_{false};
  // The sink records each event together with its arrival time, which the pacing test reads back.
  TimedSink sink_;
};

// Because 500 bytes are on disk, the request asks "bytes=500-". The server's 206 supplies the
// rest, which is appended, and the partial file is renamed into place.
TEST_F(ModelDownload, ResumesWithPartialContent) {
  const std::string body = model_bytes(5000);
  write_file(partial_, body.substr(0, 500));
  LoopbackServer server;
  serve(server, body);
  auto outcome = run(server);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=500-"});
  EXPECT_EQ(read_file(destination_), body);
  EXPECT_FALSE(fs::exists(partial_));
  // Within 200 ms only the final event, with received equal to total.
  ASSERT_EQ(sink_.events().size(), 1u);
  EXPECT_EQ(sink_.events()[0].name, "model:progress");
  // The final event carries the catalogue size as both received and total.
  EXPECT_EQ(sink_.events()[0].payload, progress(kTotal));
}

// A 206 whose Content-Range starts at byte 0 is accepted even though no range was asked for, since
// it begins at the file's start.
TEST_F(ModelDownload, PartialContentToARequestWithoutRangeStartsTheFile) {
  const std::string body = model_bytes(5000);
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [body](const httplib::Request&, httplib::Response& res) {
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-4999/5000");
    res.set_content(body, "application/octet-stream");
  });
  auto outcome = run(server);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // An empty string here means the request carried no Range header.
  EXPECT_EQ(server.ranges(), std::vector<std::string>{""});
  EXPECT_EQ(read_file(destination_), body);
}

// The server answers the ranged request with 200 and the full body. The 500 'x' bytes are dropped
// and the file is written from its start; an exact match means none of them remain.
TEST_F(ModelDownload, ServerIgnoringTheRangeStartsAfresh) {
  const std::string body = model_bytes(5000);
  write_file(partial_, std::string(500, 'x'));
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [body](const httplib::Request& req, httplib::Response& res) {
    ignore_range(req);
    res.set_content(body, "application/octet-stream");
  });
  auto outcome = run(server);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=500-"});
  EXPECT_EQ(read_file(destination_), body);
}

// A partial file of zero length means starting from byte 0, so no Range header is sent.
TEST_F(ModelDownload, EmptyPartialSendsNoRange) {
  const std::string body = model_bytes(3000);
  write_file(partial_, "");
  LoopbackServer server;
  serve(server, body);
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(server.ranges(), std::vector<std::string>{""});
  EXPECT_EQ(read_file(destination_), body);
}

// An installed model is left alone: no request is made, no event is sent, and even a stale partial
// file is not touched.
TEST_F(ModelDownload, InstalledFileIsNotFetched) {
  write_file(destination_, "GGUF old");
  write_file(partial_, "GGUF partial");
  LoopbackServer server;
  serve(server, model_bytes(100));
  ASSERT_TRUE(run(server).ok());
  EXPECT_TRUE(server.ranges().empty());
  EXPECT_TRUE(sink_.events().empty());
  EXPECT_EQ(read_file(destination_), "GGUF old");
  EXPECT_EQ(read_file(partial_), "GGUF partial");
}

// No route is registered, so the server answers 404. The partial file is kept so a later attempt
// can resume from it.
TEST_F(ModelDownload, NotFoundKeepsThePartialFile) {
  write_file(partial_, model_bytes(500));
  LoopbackServer server;
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: the server answered with HTTP status 404");
  EXPECT_EQ(read_file(partial_), model_bytes(500));
  EXPECT_FALSE(fs::exists(destination_));
}

// The partial file's 2000 bytes are more than the server's 1000, so the ranged request gets 416.
// Removing the partial file means the second attempt sends no range and fetches the whole file.
TEST_F(ModelDownload, UnsatisfiableRangeRemovesThePartialSoTheNextAttemptWorks) {
  const std::string body = model_bytes(1000);
  write_file(partial_, model_bytes(2000));  // longer than the file: 416
  LoopbackServer server;
  serve(server, body);
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: the server answered with HTTP status 416");
  EXPECT_FALSE(fs::exists(partial_));

  // The second attempt reuses the same server, which is still running.
  ASSERT_TRUE(download(kSpec, cancel_, sink_, options(server)).ok());
  EXPECT_EQ(server.ranges(), (std::vector<std::string>{"bytes=2000-", ""}));
  EXPECT_EQ(read_file(destination_), body);
}

// Asked from byte 500, the server answers 206 from byte 0. A Content-Range whose start differs
// from the partial file's length is an error, and the partial file is deleted.
TEST_F(ModelDownload, WrongContentRangeRemovesThePartial) {
  const std::string body = model_bytes(1000);
  write_file(partial_, body.substr(0, 500));
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [body](const httplib::Request& req, httplib::Response& res) {
    ignore_range(req);
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-999/1000");
    res.set_content(body, "application/octet-stream");
  });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(),
            "download failed: the server resumed from the wrong place (Content-Range \"bytes 0-999/1000\", "
            "asked from byte 500)");
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_FALSE(fs::exists(destination_));
}

// A partial file that already holds the whole model, as an exit between the
// body's end and the rename leaves it: the server has nothing more to send
// and answers 416, with the file's size or without one.
TEST_F(ModelDownload, WholePartialIsInstalledWithoutFetchingABody) {
  // The legacy file is written again for each case; a successful install deletes it, and an error
  // leaves it in place.
  const std::string legacy = "gemma-4-E2B-it-Q4_K_M.gguf";
  struct Case {
    const char* what;
    std::string partial;
    std::optional<std::string> content_range;  // of the 416 answer
    std::string error;                         // empty: installed
  } cases[] = {
      {"the answer names the partial's size", model_bytes(5000), "bytes */5000", ""},
      {"no size named, the catalogue's size", model_bytes(kTotal), std::nullopt, ""},
      {"the answer names another size", model_bytes(5000), "bytes */4000",
       "download failed: the server answered with HTTP status 416"},
      {"the whole size, but no model", std::string(5000, 'x'), "bytes */5000",
       "download failed: the server did not send a model file"},
  };
  // The 416 cases: a size that matches the partial file installs it; with no size given, the
  // catalogue's 1 MiB must match; any other size fails; and the right size without the GGUF magic
  // is not a model.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(partial_, c.partial);
    write_file(models_ / legacy, "GGUF legacy");
    LoopbackServer server;
    // Capturing c by reference is fine here, because the server is destroyed at the end of this
    // loop pass.
    server.routes().Get("/models/test.gguf", [&c](const httplib::Request& req, httplib::Response& res) {
      ignore_range(req);
      res.status = 416;
      if (c.content_range) res.set_header("Content-Range", *c.content_range);
      res.set_content("Range Not Satisfiable", "text/plain");
    });
    server.start();
    RecordingSink sink;
    // The log is cleared so that the ordering check only sees this case's flushes.
    velloran_desktop::testing::clear_fsync_log();
    // run_download_task reports through the sink rather than a return value. It gets a fresh
    // cancel flag and a release callback that does nothing.
    run_download_task(kSpec, std::make_shared<std::atomic<bool>>(false), sink, [] {}, options(server));

    // The range starts at the partial file's size: "bytes=5000-" for 5000 bytes, "bytes=1048576-"
    // for the catalogue-sized file.
    EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=" + std::to_string(c.partial.size()) + "-"});
    std::vector<std::string> events;
    for (const RecordedEvent& event : sink.events()) events.push_back(event.name + " " + event.payload.dump());
    // On success, the file is installed as it stood, flushed before its rename, announced with the
    // final progress and then "model:done", and the legacy file is removed.
    if (c.error.empty()) {
      EXPECT_TRUE(read_file(destination_) == c.partial) << "the installed file is not the partial file";
      EXPECT_TRUE(flushed_before_the_rename());
      EXPECT_EQ(events, (std::vector<std::string>{"model:progress " + progress(kTotal).dump(),
                                                  R"(model:done {"id":"better"})"}));
      EXPECT_FALSE(fs::exists(models_ / legacy));
    } else {
      EXPECT_FALSE(fs::exists(destination_));
      const nlohmann::ordered_json error = {{"id", "better"}, {"message", c.error}};
      EXPECT_EQ(events, std::vector<std::string>{"model:error " + error.dump()});
      EXPECT_TRUE(fs::exists(models_ / legacy));
    }
    // In every case the partial file is gone: either renamed into place or deleted.
    EXPECT_FALSE(fs::exists(partial_));
    // The installed file is removed so that the next case does not find the model already
    // installed and skip its request.
    fs::remove(destination_);
  }
}

// The parameter is the byte count after which the first answer's connection is dropped.
class ShortBody : public ModelDownload, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ShortBody, IsNotInstalledAndResumesNextTime) {
  const std::size_t cut = GetParam();
  const std::string body = model_bytes(4000);
  LoopbackServer server;
  std::atomic<int> calls{0};
  server.routes().Get("/models/test.gguf", [&, body, cut](const httplib::Request&, httplib::Response& res) {
    // calls++ == 0 holds only for the first request, so only that one is cut and the resume is
    // served whole.
    const bool cutting = calls++ == 0;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [body, cut, cutting](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Returning false from the provider ends the response early, so the
                               // client sees a body shorter than its Content-Length.
                               if (cutting && offset >= cut) return false;  // the connection drops
                               sink.write(body.data() + offset, cutting ? std::min(length, cut) : length);
                               return true;
                             });
  });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  // The error reports the bytes received against the 4000 announced, and the partial file keeps
  // exactly those bytes. Even a 2-byte "GG" is kept, not rejected as an incomplete magic.
  EXPECT_EQ(outcome.error(), "download failed: the server sent " + std::to_string(cut) + " of 4000 bytes");
  EXPECT_FALSE(fs::exists(destination_));
  EXPECT_EQ(read_file(partial_), body.substr(0, cut));

  // The second attempt resumes from the cut, with "bytes=1500-" or "bytes=2-".
  ASSERT_TRUE(download(kSpec, cancel_, sink_, options(server)).ok());
  EXPECT_EQ(server.ranges().back(), "bytes=" + std::to_string(cut) + "-");
  EXPECT_EQ(read_file(destination_), body);
}

// Cut inside the body, and inside the four bytes of the GGUF magic.
INSTANTIATE_TEST_SUITE_P(Cuts, ShortBody, ::testing::Values(1500, 2));

// A 200 answer replaces the partial file from its start. Its first bytes are not the GGUF magic,
// so the download fails, and nothing is installed or kept.
TEST_F(ModelDownload, WebPageWithStatus200IsNoModel) {
  write_file(partial_, model_bytes(300));
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [](const httplib::Request& req, httplib::Response& res) {
    ignore_range(req);
    res.set_content("<!doctype html><html><body>Sign in</body></html>", "text/html");
  });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: the server did not send a model file");
  EXPECT_FALSE(fs::exists(destination_));
  EXPECT_FALSE(fs::exists(partial_));
}

// The magic check reads the file's first bytes, including those already on disk: "<htm" plus the
// resumed rest is rejected and the partial file is removed.
TEST_F(ModelDownload, ResumedFileThatIsNoModelIsRemoved) {
  write_file(partial_, "<htm");
  LoopbackServer server;
  serve(server, "<html>" + std::string(100, 'x'));
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: the server did not send a model file");
  EXPECT_FALSE(fs::exists(partial_));
}

// Counting the hops: /models goes to /hop/1, hops 1 to 8 each go to the next, and hop 9 goes to
// /files, which makes exactly ten redirects.
TEST_F(ModelDownload, FollowsRedirectsUpToTen) {
  const std::string body = model_bytes(2000);
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/hop/1");
  });
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int hop = std::stoi(req.matches[1]);
    res.set_redirect(hop < 9 ? "/hop/" + std::to_string(hop + 1) : "/files/test.gguf");
  });
  server.routes().Get("/files/test.gguf", [body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  auto outcome = run(server);  // ten redirects
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(read_file(destination_), body);
}

// This route redirects to itself, so the chain never ends; the error reports the 10-redirect
// maximum.
TEST_F(ModelDownload, ElevenRedirectsFail) {
  LoopbackServer server;
  server.routes().Get(R"(/models/test.gguf)", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/models/test.gguf");
  });
  auto outcome = run(server);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: Maximum (10) redirects followed");
}

// A redirect whose body never ends: one that trickles, so that the idle limit
// alone would never end it, and one that pours.
TEST_F(ModelDownload, RedirectWhoseBodyNeverEndsFails) {
  // Trickling 100 bytes every 100 ms never leaves the connection idle for 2 s, so it is ended by
  // the redirect's time limit. Pouring 16 KiB with no pause passes 65536 bytes on the fifth piece
  // (81920).
  struct Case {
    const char* what;
    std::size_t piece;
    std::chrono::milliseconds pause;
    std::string ending;
  } cases[] = {
      {"trickling", 100, 100ms, "did not end within 2 seconds"},
      {"pouring", 16 * 1024, 0ms, "sent more than 65536 bytes"},
  };
  write_file(partial_, model_bytes(500));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is cleared so that each case starts uncancelled; within receives it along with the
    // download.
    cancel_ = false;
    LoopbackServer server;
    serve_endless_redirect(server, "/models/test.gguf", "/files/test.gguf", c.piece, c.pause);
    server.start();
    // within gives an empty result when the download has not finished within 10 s; the loop then
    // records a failure and moves to the next case.
    auto outcome = within(10s, cancel_, [&] { return download(kSpec, cancel_, sink_, options(server)); });
    if (!outcome) {
      ADD_FAILURE() << "the download was still running after 10 seconds";
      continue;
    }
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), "download failed: the redirect from " + server.base() + "/models/test.gguf " + c.ending);
    // The redirect is never followed: only the first, ranged request is made, and the partial file
    // stays as it was.
    EXPECT_EQ(server.ranges(), std::vector<std::string>{"bytes=500-"});
    EXPECT_EQ(read_file(partial_), model_bytes(500));
    EXPECT_FALSE(fs::exists(destination_));
  }
}

// A 3xx that names no next hop is the final answer, however large its body:
// the download fails with its status, as for any other answer that is no
// success, also when it comes after a redirect.
TEST_F(ModelDownload, AnswerWithoutNextHopFailsWithItsStatus) {
  // The 200 KiB body is far beyond the 65536-byte limit on redirect bodies, yet the failure names
  // the status, so that limit does not apply to an answer without a next hop.
  struct Case {
    const char* what;
    const char* first_path;  // where the download is redirected to first, or none
    int status;
  } cases[] = {
      {"a 300 with a large body", nullptr, 300},
      {"a 300 after a redirect", "/elsewhere/test.gguf", 300},
      {"a 399 with a large body", nullptr, 399},
  };
  write_file(partial_, model_bytes(500));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server;
    const int status = c.status;
    auto final_answer = [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(std::string(200 * 1024, 'c'), "text/html");
    };
    if (c.first_path == nullptr) {
      server.routes().Get("/models/test.gguf", final_answer);
    } else {
      const std::string target = c.first_path;
      server.routes().Get("/models/test.gguf", [target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target);
      });
      server.routes().Get(c.first_path, final_answer);
    }
    // Each case is bounded to 10 s, so a body that is read to its end cannot hang the test.
    auto outcome = within(10s, cancel_, [&] { return run(server); });
    ASSERT_TRUE(outcome) << "the download was still running after 10 seconds";
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), "download failed: the server answered with HTTP status " + std::to_string(c.status));
    EXPECT_EQ(read_file(partial_), model_bytes(500));
    EXPECT_FALSE(fs::exists(destination_));
  }
}

// A host under the reserved .invalid domain never resolves, so the error here can only come from
// the protocol refusal.
TEST_F(ModelDownload, PlainHttpOnlyOnThisMachine) {
  DownloadOptions o;
  o.base = "http://models.example.invalid/models";
  auto outcome = download(kSpec, cancel_, sink_, o);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().starts_with("download failed: Protocol \"http\" not supported")) << outcome.error();
}

TEST_F(ModelDownload, RedirectsToPlainHttpOnlyOnThisMachine) {
  const std::string body = model_bytes(2000);
  LoopbackServer files;
  serve(files, body);
  files.start();
  std::string target;
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [&target](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target);
  });
  struct Case {
    std::string target;
    bool allowed;
  } cases[] = {
      // Refused before any connection is made.
      {"http://models.example.invalid/models/test.gguf", false},
      {"http://localhost.example.invalid/models/test.gguf", false},
      {"http://127.0.0.1@models.example.invalid/models/test.gguf", false},
      {files.base() + "/models/test.gguf", true},
  };
  server.start();
  for (const Case& c : cases) {
    // The route captures target by reference, so each case changes where the redirect points
    // without adding a new route.
    target = c.target;
    auto outcome = download(kSpec, cancel_, sink_, options(server));
    if (c.allowed) {
      ASSERT_TRUE(outcome.ok()) << c.target << ": " << outcome.error();
      EXPECT_EQ(read_file(destination_), body);
    } else {
      ASSERT_FALSE(outcome.ok()) << c.target;
      EXPECT_TRUE(outcome.error().starts_with("download failed: Protocol \"http\" not supported"))
          << c.target << ": " << outcome.error();
    }
  }
}

// A body that sends a little and then nothing, until the server goes away.
void serve_stalling(LoopbackServer& server) {
  // The provider announces 100000 bytes but writes only the 8 at offset 0. It then waits until the
  // server stops or the client goes away, and returns false.
  server.routes().Get("/models/test.gguf", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write("GGUF----", 8);
                                 return true;
                               }
                               while (!server.stopping() && sink.is_writable()) std::this_thread::sleep_for(10ms);
                               return false;
                             });
  });
}

// A second thread sets the cancel flag once the partial file holds the first 8 bytes, after which
// the server sends nothing more.
TEST_F(ModelDownload, CancelStopsAStalledDownloadAtOnce) {
  LoopbackServer server;
  serve_stalling(server);
  std::chrono::steady_clock::time_point cancelled_at;
  // Cancelled once the first bytes are on disk, after which the server
  // sends nothing more (or after 10 s, when the test fails anyway).
  std::thread canceller([&] {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (read_file(partial_) != "GGUF----" && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    cancelled_at = std::chrono::steady_clock::now();
    cancel_ = true;
  });
  auto outcome = run(server);
  const auto stopped_at = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download cancelled");
  // A 500 ms bound, well under the 2-second idle timeout, shows that cancelling does not wait for
  // the idle check.
  EXPECT_LT(stopped_at - cancelled_at, 500ms);
  EXPECT_EQ(read_file(partial_), "GGUF----");  // kept for the next attempt
}

// Without a cancel, the 2-second idle limit ends the download: no sooner than 2 s, and before 4 s.
// The 8 bytes received are kept.
TEST_F(ModelDownload, StalledServerTimesOut) {
  LoopbackServer server;
  serve_stalling(server);
  const auto start = std::chrono::steady_clock::now();
  auto outcome = run(server);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download interrupted: no data arrived for 2 seconds");
  EXPECT_GE(waited, 2s);
  EXPECT_LT(waited, 4s);
  EXPECT_EQ(read_file(partial_), "GGUF----");
}

// The stalled server accepts the connection but never sends a response, so the error speaks of no
// answer rather than of no data. No partial file is created.
TEST_F(ModelDownload, ServerThatNeverAnswersFailsTheRequest) {
  StalledServer stalled;
  DownloadOptions o;
  o.base = stalled.base() + "/models";
  o.idle_timeout = 2s;
  auto outcome = download(kSpec, cancel_, sink_, o);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: no answer arrived for 2 seconds");
  EXPECT_FALSE(fs::exists(partial_));
}

// 29500 bytes remain after the 500 resumed; at 1000 bytes per 40 ms that takes about 1.2 s, enough
// for several paced events before the final one.
TEST_F(ModelDownload, ProgressAtMostEveryTwoHundredMilliseconds) {
  const std::string body = model_bytes(30000);
  write_file(partial_, body.substr(0, 500));
  LoopbackServer server;
  server.routes().Get("/models/test.gguf", [body](const httplib::Request&, httplib::Response& res) {
    // About 1.2 s in all: 1,000 bytes every 40 ms.
    res.set_content_provider(body.size(), "application/octet-stream",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(40ms);
                               sink.write(body.data() + offset, std::min<std::size_t>(length, 1000));
                               return true;
                             });
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(server).ok());
  EXPECT_EQ(read_file(destination_), body);

  const auto events = sink_.events();
  const auto times = sink_.times();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.back().payload, progress(kTotal));
  // The first event comes no sooner than 200 ms after the start, not at the first bytes.
  EXPECT_GE(times[0] - start, 200ms);
  std::uint64_t previous = 500;
  // The loop stops before the last event: only the final event, with the catalogue size, may come
  // within 200 ms of the event before it.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const std::uint64_t received = events[i].payload["received"];
    EXPECT_GT(received, previous);  // counted from the resumed 500 bytes
    EXPECT_LE(received, body.size());
    previous = received;
    if (i > 0) {
      EXPECT_GE(times[i] - times[i - 1], 200ms);
    }
  }
}

// After a successful download, only the one legacy name is deleted; another .gguf file in the
// folder is kept.
TEST_F(ModelDownload, CompletedDownloadRemovesOnlyTheLegacyFile) {
  write_file(models_ / "gemma-4-E2B-it-Q4_K_M.gguf", "GGUF legacy");
  write_file(models_ / "translategemma-4b-it-Q4_K_M.gguf", "GGUF the MCP server's model");
  LoopbackServer server;
  serve(server, model_bytes(1000));
  ASSERT_TRUE(run(server).ok());
  EXPECT_FALSE(fs::exists(models_ / "gemma-4-E2B-it-Q4_K_M.gguf"));
  EXPECT_EQ(read_file(models_ / "translategemma-4b-it-Q4_K_M.gguf"), "GGUF the MCP server's model");
}

TEST_F(ModelDownload, FinishedFileReachesTheDiskBeforeItIsRenamed) {
  LoopbackServer server;
  serve(server, model_bytes(3000));
  // The log is cleared so that only this download's flushes are checked.
  velloran_desktop::testing::clear_fsync_log();
  ASSERT_TRUE(run(server).ok());
  EXPECT_TRUE(flushed_before_the_rename());
}

TEST_F(ModelDownload, HttpsWithTheTestAuthority) {
  const std::string body = model_bytes(20000);
  LoopbackServer server((kCerts / "server.pem").string(), (kCerts / "server.key").string());
  serve(server, body);
  server.start();
  DownloadOptions o = options(server);
  // Without ca_file, the test authority is not trusted and the handshake fails.
  auto untrusted = download(kSpec, cancel_, sink_, o);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_TRUE(untrusted.error().starts_with("download failed: SSL certificate problem")) << untrusted.error();

  // The same options, now with the test authority, succeed against the same server.
  o.ca_file = (kCerts / "ca.pem").string();
  auto trusted = download(kSpec, cancel_, sink_, o);
  ASSERT_TRUE(trusted.ok()) << trusted.error();
  EXPECT_EQ(read_file(destination_), body);
}

TEST_F(ModelDownload, TheTestAuthorityReplacesTheSystemsTrust) {
  // The certificate names a root of the system's store as its issuer, which
  // never signed it: with the system's store consulted that root would be
  // found by name and fail the signature; with only the test authority
  // trusted no issuer is found at all.
  LoopbackServer server((kCerts / "impostor.pem").string(), (kCerts / "impostor.key").string());
  serve(server, model_bytes(100));
  server.start();
  DownloadOptions o = options(server);
  o.ca_file = (kCerts / "ca.pem").string();
  auto outcome = download(kSpec, cancel_, sink_, o);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "download failed: SSL certificate problem: unable to get local issuer certificate");
}

// With neither variable set, no config folder can be found, and the download fails with
// kNoConfigFolder.
TEST_F(ModelDownload, NoConfigFolder) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto outcome = download(kSpec, cancel_, sink_, DownloadOptions{});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), kNoConfigFolder);
}

// from_environment falls back to kModelsBase and no CA file, strips a trailing slash from the
// base, and always uses a 30-second idle timeout.
TEST_F(ModelDownload, OptionsFromTheEnvironment) {
  unsetenv("TRANSLATE_MODELS_BASE");
  unsetenv("TRANSLATE_CA_FILE");
  EXPECT_EQ(DownloadOptions::from_environment().base, kModelsBase);
  EXPECT_FALSE(DownloadOptions::from_environment().ca_file);
  setenv("TRANSLATE_MODELS_BASE", "http://127.0.0.1:9/models/", 1);
  setenv("TRANSLATE_CA_FILE", "/tmp/ca.pem", 1);
  EXPECT_EQ(DownloadOptions::from_environment().base, "http://127.0.0.1:9/models");
  EXPECT_EQ(DownloadOptions::from_environment().ca_file, "/tmp/ca.pem");
  EXPECT_EQ(DownloadOptions::from_environment().idle_timeout, 30s);
}

// The release callback runs after the final progress and before "model:done". For an installed
// model, no progress is sent and release runs before the single "model:done".
TEST_F(ModelDownload, TaskReleasesTheSlotBeforeTheFinalEvent) {
  LoopbackServer server;
  serve(server, model_bytes(1000));
  server.start();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::size_t events_at_release = 99;
  run_download_task(kSpec, cancel, sink_, [&] { events_at_release = sink_.events().size(); }, options(server));
  const auto events = sink_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events_at_release, 1u);  // the final progress only
  EXPECT_EQ(events[1].name, "model:done");
  EXPECT_EQ(events[1].payload.dump(), R"({"id":"better"})");

  // Installed now: at once "model:done", after the release.
  events_at_release = 99;
  run_download_task(kSpec, cancel, sink_, [&] { events_at_release = sink_.events().size(); }, options(server));
  EXPECT_EQ(events_at_release, 2u);
  ASSERT_EQ(sink_.events().size(), 3u);
  EXPECT_EQ(sink_.events()[2].name, "model:done");
}

TEST_F(ModelDownload, TaskReportsTheError) {
  LoopbackServer server;
  server.start();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  bool released = false;
  // The callback records whether the sink was still empty, which shows that the slot is released
  // before the error is reported.
  run_download_task(kSpec, cancel, sink_, [&] { released = sink_.events().empty(); }, options(server));
  EXPECT_TRUE(released);
  ASSERT_EQ(sink_.events().size(), 1u);
  EXPECT_EQ(sink_.events()[0].name, "model:error");
  // With no route, the 404 becomes one "model:error" that carries the model's id and the same
  // message download would return.
  EXPECT_EQ(sink_.events()[0].payload.dump(),
            R"({"id":"better","message":"download failed: the server answered with HTTP status 404"})");
}

}  // namespace
}  // namespace velloran_desktop::models
