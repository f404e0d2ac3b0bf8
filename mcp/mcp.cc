/*
 * Runs the request loop: each input line is checked as UTF-8, parsed with the nesting-bounded
 * reader and dispatched by method name to a fixed set of answers. An object message with a
 * non-null id gets one response line, written and flushed before the next line is read; messages
 * without an id, or with a null one, get none. Tool calls go through the Server's handler, and a
 * failure it returns, or a std::exception it throws, comes back as a normal JSON-RPC result marked
 * isError.
 */
#include "mcp/mcp.h"

#include <exception>
#include <utility>

#include "mcp/json_reader.h"
#include "mcp/line_reader.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace velloran_mcp::mcp {
namespace {

using nlohmann::json;

// The member `key` of params when params is an object and the member a
// string; otherwise nothing.
const std::string* string_param(const json& params, const char* key) {
  // Null params, an array or a scalar yields nullptr, as does a member of any type other than
  // string.
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

json initialize_result(const Server& server, const json& params) {
  const std::string* requested = string_param(params, "protocolVersion");
  json result = json::object();
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  result["instructions"] = server.instructions;
  // The client's version is echoed unchecked: the server speaks a subset
  // that every version shares.
  result["protocolVersion"] = requested ? *requested : std::string(kDefaultProtocolVersion);
  result["serverInfo"] = {{"name", server.name}, {"version", server.version}};
  return result;
}

json tools_list_result(const Server& server) {
  json tools = json::array();
  for (const ToolDef& tool : server.tools) {
    json entry = json::object();
    entry["description"] = tool.description;
    entry["inputSchema"] = tool.input_schema;
    entry["name"] = tool.name;
    tools.push_back(std::move(entry));
  }
  return {{"tools", std::move(tools)}};
}

platform::Result<std::string, std::string> run_tool(ToolHandler& handler, std::string_view name,
                                                    const json& arguments) {
  // A tool failure must reach the client as a tool result, whatever its cause.
  try {
    // Only std::exception is caught; its text is prefixed so that it reads as an internal error.
    return handler.call(name, arguments);
  } catch (const std::exception& e) {
    return platform::fail(std::string("internal error: ") + e.what());
  }
}

void tools_call(Server& server, std::ostream& out, json id, const json& params) {
  const std::string* requested = string_param(params, "name");
  // A missing or non-string name becomes the empty string, which matches no tool unless one is
  // listed with an empty name, and is answered as an unknown tool with kInvalidParams.
  std::string name = requested ? *requested : std::string();
  const ToolDef* tool = nullptr;
  for (const ToolDef& candidate : server.tools) {
    if (candidate.name == name) {
      tool = &candidate;
      break;
    }
  }
  if (tool == nullptr) {
    respond_err(out, std::move(id), kInvalidParams, "unknown tool: " + name);
    return;
  }
  json arguments = json::object();
  if (params.is_object()) {
    // Any arguments value, null or an array included, is passed on as it stands; only a missing
    // member defaults to an empty object.
    if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
  }
  auto outcome = run_tool(*server.handler, tool->name, arguments);
  json content = json::object();
  // Success and failure share one shape, a single text item; only isError tells them apart.
  content["text"] = outcome.ok() ? *outcome : outcome.error();
  content["type"] = "text";
  json result = json::object();
  result["content"] = json::array({std::move(content)});
  result["isError"] = !outcome.ok();
  respond_ok(out, std::move(id), std::move(result));
}

void handle_message(Server& server, std::ostream& out, const std::string& line) {
  auto parsed = parse_json(line);
  if (!parsed.ok()) {
    // The request's id cannot be read, so the error goes out with a null id.
    respond_err(out, nullptr, kParseError, "parse error: " + parsed.error());
    return;
  }
  json& message = *parsed;
  // Batches, scalars and empty objects are not requests.
  if (!message.is_object() || message.empty()) return;

  auto id_it = message.find("id");
  // A notification asks for nothing, so nothing runs.
  if (id_it == message.end() || id_it->is_null()) return;
  // The id is moved out whatever its JSON type, so it echoes back exactly as sent.
  json id = std::move(*id_it);

  std::string method;
  if (auto it = message.find("method"); it != message.end() && it->is_string()) {
    // A missing or non-string method leaves the name empty, which falls through to method not
    // found.
    method = it->get<std::string>();
  }
  json params;
  if (auto it = message.find("params"); it != message.end()) params = std::move(*it);

  if (method == "initialize") {
    respond_ok(out, std::move(id), initialize_result(server, params));
  } else if (method == "ping") {
    respond_ok(out, std::move(id), json::object());
  } else if (method == "tools/list") {
    respond_ok(out, std::move(id), tools_list_result(server));
  } else if (method == "tools/call") {
    tools_call(server, out, std::move(id), params);
  } else if (method == "prompts/list") {
    respond_ok(out, std::move(id), {{"prompts", json::array()}});
  } else if (method == "resources/list") {
    respond_ok(out, std::move(id), {{"resources", json::array()}});
  } else {
    respond_err(out, std::move(id), kMethodNotFound, "method not found: " + method);
  }
}

}  // namespace

void Server::serve(int input_fd, std::ostream& output) && {
  // Moving *this into a local makes the server and its handler die when serve returns rather than
  // with the caller's object.
  Server server = std::move(*this);
  LineReader reader(input_fd);
  std::string line;
  while (reader.next(&line) == LineReader::Status::kLine) {
    // A line that is not UTF-8 ends the session with no response, rather than being answered as a
    // parse error.
    if (!platform::is_valid_utf8(line)) break;
    if (platform::is_blank(line)) continue;
    handle_message(server, output, line);
  }
}

void respond_ok(std::ostream& output, json id, json result) {
  json message = json::object();
  message["id"] = std::move(id);
  message["jsonrpc"] = "2.0";
  message["result"] = std::move(result);
  write_msg(output, message);
}

void respond_err(std::ostream& output, json id, std::int64_t code, std::string_view message) {
  json error = json::object();
  error["code"] = code;
  error["message"] = message;
  json response = json::object();
  response["error"] = std::move(error);
  response["id"] = std::move(id);
  response["jsonrpc"] = "2.0";
  write_msg(output, response);
}

void write_msg(std::ostream& output, const json& message) {
  // Invalid UTF-8 in a tool's text is replaced rather than thrown, so that a
  // response always goes out.
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  output.write(line.data(), static_cast<std::streamsize>(line.size()));
  output.flush();
  // Forget a failed write so that the next response is attempted afresh.
  output.clear();
}

}  // namespace velloran_mcp::mcp
