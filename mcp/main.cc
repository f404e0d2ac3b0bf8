// velloran-mcp: the translation tools for AI assistants, served over
// standard input and output.
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mt/languages.h"
#include "mcp/mcp.h"
#include "mcp/tools.h"
#include "mcp/translate_tools.h"

namespace velloran_mcp {
namespace {

void main() {
  std::vector<std::string_view> codes;
  for (const auto& language : velloran_core::mt::LANGUAGES) codes.push_back(language.code);
  const std::string to = to_description(codes);

  mcp::Server server;
  server.tools = tool_definitions(to);
  server.name = kServerName;
  server.version = kServerVersion;
  server.instructions = kInstructions;
  server.handler = std::make_unique<TranslateTools>();
  std::move(server).serve();
}

}  // namespace
}  // namespace velloran_mcp

int main() {
  // A client that has gone away turns writes into errors, which the server
  // ignores, instead of a signal that would kill it.
  std::signal(SIGPIPE, SIG_IGN);
  velloran_mcp::main();
  return 0;
}
