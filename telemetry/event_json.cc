/*
 * Converts events between their in-memory form, the batch JSON and the queue file's lines. to_json
 * builds both written forms, parse_event reads one line back, and parse_queue_file applies it to a
 * file line by line.
 */
#include "telemetry/event_json.h"

#include "platform/platform.h"

namespace velloran_desktop::telemetry {

namespace {

// Keys in the given order; the JSON writer writes a non-finite double as null.
template <class Json>
Json to_json(const Event& event, bool duration_first) {
  Json json = Json::object();
  // nlohmann::json sorts keys whatever the insertion order, while ordered_json keeps that order,
  // so the false path yields "e", "d", "s", "t".
  if (duration_first && event.d) json["d"] = *event.d;
  json["e"] = event.e;
  if (!duration_first && event.d) json["d"] = *event.d;
  if (event.s) json["s"] = *event.s;
  if (event.t) json["t"] = *event.t;
  return json;
}

template <class Json>
std::string dump(const Json& json) {
  // Compact output, and invalid UTF-8 in strings becomes U+FFFD instead of throwing.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::json event_json(const Event& event) { return to_json<nlohmann::json>(event, true); }

std::string event_queue_line(const Event& event) {
  return dump(to_json<nlohmann::ordered_json>(event, false));
}

std::optional<Event> parse_event(std::string_view text) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto name = json.find("e");
  if (name == json.end() || !name->is_string()) return std::nullopt;
  Event event{name->get<std::string>(), std::nullopt, std::nullopt, std::nullopt};
  if (auto d = json.find("d"); d != json.end() && !d->is_null()) {
    if (!d->is_number()) return std::nullopt;
    event.d = d->get<double>();
  }
  if (auto s = json.find("s"); s != json.end() && !s->is_null()) {
    if (!s->is_string()) return std::nullopt;
    event.s = s->get<std::string>();
  }
  if (auto t = json.find("t"); t != json.end() && !t->is_null()) {
    // t must be a non-negative integer; a value such as 3.5 or -1 rejects the whole event rather
    // than just dropping the field.
    if (!t->is_number_unsigned()) return std::nullopt;
    event.t = t->get<uint64_t>();
  }
  return event;
}

std::vector<Event> parse_queue_file(std::string_view text) {
  std::vector<Event> events;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Strips one trailing carriage return so CRLF files read the same. An empty line fails to
    // parse and is skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto event = parse_event(line)) events.push_back(std::move(*event));
    // A last line without a line break is still read. For example, a good line, a line "bad" and a
    // final good line with no break give two events.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return events;
}

std::string batch_body(const std::vector<Event>& events, const std::string& app,
                       const std::string& install_id, const std::string& version) {
  nlohmann::json list = nlohmann::json::array();
  for (const Event& event : events) list.push_back(event_json(event));
  nlohmann::json body = {{"app", app},
                         {"events", std::move(list)},
                         {"installId", install_id},
                         {"os", platform::kOsName},
                         {"version", version}};
  return dump(body);
}

}  // namespace velloran_desktop::telemetry
