/*
 * Holds the named commands and checks a call's arguments against each command's ArgSpec list
 * before a body runs. add wraps a plain Body into a DeferredBody that answers at once with the
 * Outcome it returns, so the table stores a single kind of body. check_args walks the specs in
 * order and returns the first failure as a message worded by the helpers here, or nothing when
 * every argument fits.
 */
#include "desktop/shell/commands.h"

#include <cstdint>
#include <utility>

namespace shell {
namespace {

// Names a JSON value the way the argument messages quote it.
std::string describe(const Json& value) {
  // For example, "hi" reads as `string "hi"`. The replace handler writes invalid UTF-8 as
  // replacement characters instead of throwing.
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    // Objects, and any other kind of value, read as "map".
    default: return "map";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// The message for a value of the wrong type, or nothing when it fits.
std::optional<std::string> type_error(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::kText:
      if (value.is_string()) return std::nullopt;
      return invalid_type(value, "a string");
    case ArgType::kBool:
      if (value.is_boolean()) return std::nullopt;
      return invalid_type(value, "a boolean");
    case ArgType::kU64:
    case ArgType::kSize: {
      // Both unsigned kinds share one check; only the name in the message differs.
      const char* expected = type == ArgType::kU64 ? "u64" : "usize";
      if (value.is_number_integer()) {
        // A negative integer has the right type but not a value that fits.
        if (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) return std::nullopt;
        // For example, -3 gives "invalid value: integer `-3`, expected u64". A float such as 1.5
        // falls through to the invalid-type message below.
        return "invalid value: " + describe(value) + ", expected " + expected;
      }
      return invalid_type(value, expected);
    }
    case ArgType::kTextList:
      if (!value.is_array()) return invalid_type(value, "a sequence");
      for (const Json& item : value) {
        // Reports the first offending item itself, not the list.
        if (!item.is_string()) return invalid_type(item, "a string");
      }
      return std::nullopt;
    case ArgType::kObject:
      if (value.is_object()) return std::nullopt;
      return invalid_type(value, "a map");
    // Accepts anything, null included.
    case ArgType::kAny:
      return std::nullopt;
  }
  // Reached only for an ArgType value outside the listed ones.
  return std::nullopt;
}

}  // namespace

bool CommandTable::add(std::string name, Mode mode, std::vector<ArgSpec> args, Body body) {
  return add_deferred(std::move(name), mode, std::move(args),
                      [body = std::move(body)](App& app, const Json& args, Answer answer) {
                        answer(body(app, args));
                      });
}

bool CommandTable::add_deferred(std::string name, Mode mode, std::vector<ArgSpec> args,
                                DeferredBody body) {
  // The name is copied into the command here, before the move on the next line empties it.
  Command command{name, mode, std::move(args), std::move(body)};
  // try_emplace leaves an existing entry untouched, so a duplicate name returns false and keeps
  // the first command.
  return commands_.try_emplace(std::move(name), std::move(command)).second;
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

std::optional<std::string> check_args(const Command& command, const Json& args) {
  // No argument object (the page sent none) counts as an empty one.
  static const Json kNoArgs = Json::object();
  // A null or array sent as the arguments is checked like an empty object, so any required key
  // then fails as missing.
  const Json& given = args.is_object() ? args : kNoArgs;
  for (const ArgSpec& spec : command.args) {
    auto it = given.find(spec.key);
    // Null stands in for an absent optional key. For a required key, null goes on to the type
    // check: for kText that gives "invalid type: null, expected a string".
    if (it == given.end() || (spec.optional && it->is_null())) {
      if (spec.optional) continue;
      return missing_key(command.name, spec.key);
    }
    if (auto message = type_error(*it, spec.type)) {
      return invalid_arg(spec.key, command.name, *message);
    }
  }
  return std::nullopt;
}

}  // namespace shell
