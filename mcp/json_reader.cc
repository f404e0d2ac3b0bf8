#include "mcp/json_reader.h"

#include <vector>

namespace velloran_mcp::mcp {
namespace {

using nlohmann::json;

// Builds the value like the library's own reader, but stops at the nesting
// bound and keeps the error's description instead of throwing it.
class BoundedBuilder : public nlohmann::json_sax<json> {
 public:
  explicit BoundedBuilder(json* root) : root_(root) {}

  const std::string& error() const { return error_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const json::exception& ex) override {
    // The library's text reads "[json.exception.parse_error.101] parse error
    // at line 1, column 2: ..."; keep what follows the fixed prefix.
    std::string_view text = ex.what();
    if (auto bracket = text.find("] "); bracket != text.npos) text.remove_prefix(bracket + 2);
    if (text.starts_with("parse error ")) text.remove_prefix(12);
    error_ = text;
    return false;
  }

 private:
  // Places a finished value at the current position and returns where it
  // now lives.
  json* place(json&& value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(json&& empty_container) {
    if (open_.size() >= kMaxNesting) {
      error_ = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
      return false;
    }
    open_.push_back(place(std::move(empty_container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json* root_;
  std::vector<json*> open_;  // containers not yet closed, outermost first
  std::string key_;          // key of the next member of the innermost object
  std::string error_;
};

}  // namespace

platform::Result<json, std::string> parse_json(std::string_view text) {
  // The library's lexer skips a byte order mark at the start and takes a NUL
  // byte for the end of the input, so that whatever follows one would go
  // unread. Neither is JSON.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return platform::fail(std::string("byte order mark before the value"));
  }
  if (auto nul = text.find('\0'); nul != text.npos) {
    return platform::fail("NUL byte at offset " + std::to_string(nul));
  }
  json value;
  BoundedBuilder builder(&value);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) {
    return platform::fail(builder.error());
  }
  return value;
}

}  // namespace velloran_mcp::mcp
