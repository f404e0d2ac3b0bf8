/*
 * Converts between the stored crash report's JSON and the upload body, using nlohmann::json for
 * both.
 */
#include "telemetry/crash_report.h"

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace velloran_desktop::telemetry {

std::optional<CrashReport> parse_crash_report(std::string_view text) {
  // With exceptions off, bad text yields a discarded value, which is not an object, so nothing is
  // returned.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  CrashReport report;
  for (auto [key, field] : {std::pair{"message", &report.message}, std::pair{"location", &report.location},
                            std::pair{"thread", &report.thread}, std::pair{"backtrace", &report.backtrace}}) {
    auto value = json.find(key);
    // A single missing or non-string key rejects the whole report.
    if (value == json.end() || !value->is_string()) return std::nullopt;
    *field = value->get<std::string>();
  }
  return report;
}

std::string crash_body(const CrashReport& report, const std::string& app,
                       const std::string& install_id, const std::string& version) {
  nlohmann::json body = {{"app", app},
                         {"backtrace", report.backtrace},
                         {"installId", install_id},
                         {"location", report.location},
                         {"message", report.message},
                         {"os", platform::kOsName},
                         {"thread", report.thread},
                         {"version", version}};
  // Writes compact output, and invalid UTF-8 becomes U+FFFD instead of throwing. nlohmann::json
  // keeps object keys sorted, which gives the alphabetical order.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velloran_desktop::telemetry
