/*
 * Converts settings between the command channel and the settings file's format. Output is the file
 * serialiser's text reparsed into ordered JSON. Input is type-checked key by key, then dumped back
 * to text and handed to the file's parser, which builds the record.
 */
#include "desktop/main/settings_json.h"

namespace velloran_desktop {

nlohmann::ordered_json settings_to_json(const settings::Settings& settings) {
  // The file's own writer fixes the keys and their order.
  return nlohmann::ordered_json::parse(settings::serialise(settings));
}

platform::Result<settings::Settings, std::string> settings_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return platform::fail(std::string("expected a settings object"));
  struct Field {
    const char* key;
    bool (nlohmann::json::*has_type)() const noexcept;
    const char* expected;
  };
  static const Field kFields[] = {
      {"gpu", &nlohmann::json::is_string, "a string"},
      {"executionProvider", &nlohmann::json::is_string, "a provider name"},
      {"model", &nlohmann::json::is_string, "a string"},
      {"targetLang", &nlohmann::json::is_string, "a string"},
      {"analytics", &nlohmann::json::is_boolean, "a boolean"},
      {"checkUpdates", &nlohmann::json::is_boolean, "a boolean"},
  };
  for (const Field& field : kFields) {
    auto it = value.find(field.key);
    // Missing and null keys are skipped here and left to settings::parse; for example,
    // {"analytics": null} passes this loop.
    if (it == value.end() || it->is_null()) continue;
    if (!((*it).*field.has_type)()) {
      return platform::fail(std::string("invalid type for ") + field.key + ", expected " + field.expected);
    }
  }
  // A string provider must also be a known wire name. Non-string providers were already refused by
  // the type loop above.
  if (auto it = value.find("executionProvider"); it != value.end() && it->is_string() &&
                                                  !providers::from_wire_name(it->get<std::string>())) {
    return platform::fail("unknown variant `" + it->get<std::string>() +
                          "`, expected one of `cpu`, `vulkan`, `cuda`, `metal`");
  }
  // The replace handler substitutes invalid UTF-8 instead of throwing. Any record the parser still
  // rejects gets the generic message.
  auto parsed = settings::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!parsed) return platform::fail(std::string("expected a settings object"));
  return *parsed;
}

}  // namespace velloran_desktop
