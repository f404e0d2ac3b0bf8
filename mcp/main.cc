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

namespace velloran_mcp {
namespace {

// Answers every call with a failure until the translation tools are wired in.
class UnavailableHandler : public mcp::ToolHandler {
 public:
  platform::Result<std::string, std::string> call(std::string_view name,
                                                  const nlohmann::json&) override {
    return platform::fail(std::string(name) +
                          " is not available: this build of velloran-mcp cannot translate yet");
  }
};

void main() {
  std::vector<std::string_view> codes;
  for (const auto& language : velloran_core::mt::LANGUAGES) codes.push_back(language.code);
  const std::string to = to_description(codes);

  mcp::Server server;
  server.tools = tool_definitions(to);
  server.name = kServerName;
  server.version = kServerVersion;
  server.instructions = kInstructions;
  server.handler = std::make_unique<UnavailableHandler>();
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
