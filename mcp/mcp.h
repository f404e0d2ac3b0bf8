// The MCP protocol layer: newline-delimited JSON-RPC 2.0 on standard input
// and output. It knows the protocol's methods and nothing about what the
// tools do.
#pragma once

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace velloran_mcp::mcp {

// One tool as the client sees it in "tools/list".
struct ToolDef {
  std::string name;  // "tools/call" selects the tool by exact equality
  std::string description;
  nlohmann::json input_schema;  // an object: the JSON schema of the arguments
};

// Runs the tools. The server calls it on its own thread, one call at a time,
// so an implementation may keep state between calls without locking.
class ToolHandler {
 public:
  virtual ~ToolHandler() = default;

  // Runs the listed tool `name` with `arguments` (any JSON value). Returns
  // the text for the client, or a failure text, which the client receives
  // as a tool result marked as an error.
  virtual platform::Result<std::string, std::string> call(std::string_view name,
                                                          const nlohmann::json& arguments) = 0;
};

struct Server {
  std::vector<ToolDef> tools;  // in listing order
  std::string name;            // "serverInfo"."name"
  std::string version;         // "serverInfo"."version"
  std::string instructions;    // answered by "initialize"
  std::unique_ptr<ToolHandler> handler;

  // Answers the requests read from standard input on standard output, one at
  // a time in arrival order, until the input ends, a read fails or a line is
  // not valid UTF-8. The server, its handler included, is released before
  // this returns.
  void serve() && { std::move(*this).serve(STDIN_FILENO, std::cout); }
  void serve(int input_fd, std::ostream& output) &&;
};

// The protocol version answered when the client names none.
inline constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";

// JSON-RPC error codes.
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;

// Writes {"id", "jsonrpc": "2.0", "result"}.
void respond_ok(std::ostream& output, nlohmann::json id, nlohmann::json result);
// Writes {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
void respond_err(std::ostream& output, nlohmann::json id, std::int64_t code,
                 std::string_view message);
// Writes the message compactly on one line and flushes. Write errors are
// ignored: a client that has gone away must not stop the loop.
void write_msg(std::ostream& output, const nlohmann::json& message);

}  // namespace velloran_mcp::mcp
