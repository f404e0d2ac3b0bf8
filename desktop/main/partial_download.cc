/*
 * Streams one HTTP body into a partial file through two callbacks. on_response vets the answer and
 * opens the file, appending only when a request with a nonzero offset gets a 206. on_piece vets,
 * writes and counts each piece and throttles the progress calls. The text of a refused check or a
 * failed file step is kept only when the stream ends as Stopped; any other end reports the HTTP
 * client's text. A body that ended whole or short is synced to disk before the result is returned.
 */
#include "desktop/main/partial_download.h"

#include "desktop/main/download_file.h"

namespace velloran_desktop {

PartialResult fetch_partial(const PartialRequest& request, const PartialHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  StreamRequest stream;
  stream.url = request.url;
  stream.resume_from = request.offset;
  stream.cancel = request.cancel;
  stream.idle_timeout = request.idle_timeout;
  stream.ca_file = request.ca_file;

  PartialResult result;
  DownloadFile file;
  std::string error;
  auto last_progress = Clock::now();
  auto on_response = [&](const StreamResponse& response) {
    result.answered = true;
    if (auto refused = hooks.check_answer(response)) {
      error = std::move(*refused);
      return false;
    }
    // Appending never creates the file: the rest of a vanished one is no use.
    const bool resumed = response.status == 206 && request.offset > 0;
    if (auto opened = file.open(request.partial, resumed); !opened) {
      error = opened.error();
      return false;
    }
    // The count matches what the file holds after opening. For example, offset 500 with status 206
    // starts the count at 500, while offset 500 with status 200 reopens the file afresh and starts
    // at 0.
    result.received = resumed ? request.offset : 0;
    last_progress = Clock::now();
    return true;
  };
  auto on_piece = [&](std::string_view piece) {
    if (auto refused = hooks.check_piece(piece, result.received)) {
      error = std::move(*refused);
      return false;
    }
    if (auto written = file.write(piece); !written) {
      error = written.error();
      return false;
    }
    result.received += piece.size();
    if (Clock::now() - last_progress >= request.progress_interval) {
      hooks.progress(result.received);
      last_progress = Clock::now();
    }
    return true;
  };

  StreamResult stream_result = http_stream(stream, on_response, on_piece);
  result.end = stream_result.end;
  // Only a Stopped end comes from a callback returning false, so only then does the locally kept
  // error describe it.
  result.error = result.end == StreamEnd::Stopped ? std::move(error) : std::move(stream_result.error);
  if (result.end == StreamEnd::Complete || result.end == StreamEnd::Short) {
    if (auto synced = file.sync(); !synced) {
      result.end = StreamEnd::Stopped;
      result.error = synced.error();
    }
  }
  return result;
}

}  // namespace velloran_desktop
