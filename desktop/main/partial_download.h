// One GET that writes its body into a download's partial file, resuming it
// from its size: the model and CUDA downloads share it. The answer continues
// the file only when the rest was asked for (an offset above 0) and the
// status is 206; any other answer the caller accepts starts the file afresh.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/main/http_stream.h"

namespace velloran_desktop {

struct PartialRequest {
  std::string url;
  std::filesystem::path partial;
  std::uint64_t offset = 0;  // the partial file's size; above 0 asks for the rest
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  std::optional<std::string> ca_file;
  std::chrono::milliseconds progress_interval = std::chrono::milliseconds(200);
};

// The caller's part. A check returns the error text that stops the download,
// or nothing.
struct PartialHooks {
  // The final answer, before the partial file is opened.
  std::function<std::optional<std::string>(const StreamResponse&)> check_answer;
  // A piece of the body, before it is written at byte `at` of the file.
  std::function<std::optional<std::string>(std::string_view piece, std::uint64_t at)> check_piece;
  // The bytes now in the file, at most once per progress interval and the
  // first no sooner than one interval after the answer.
  std::function<void(std::uint64_t received)> progress;
};

struct PartialResult {
  StreamEnd end = StreamEnd::Complete;
  std::string error;           // Stopped: the check's or the file's text; Failed, Short: the HTTP client's
  bool answered = false;       // an answer arrived (it may have been refused)
  std::uint64_t received = 0;  // the bytes in the partial file
};

// Runs the request. When the body has ended, whole or short, the file is
// flushed to disk; a failed flush ends it as Stopped with its text.
PartialResult fetch_partial(const PartialRequest& request, const PartialHooks& hooks);

}  // namespace velloran_desktop
