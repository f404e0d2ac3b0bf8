// The server loop in process, with a handler that records its calls: what
// the handler receives cannot be seen from outside the program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcp/mcp.h"

namespace velloran_mcp::mcp {
namespace {

using nlohmann::json;

// arguments holds nlohmann's dump, which sorts object keys, so {"to","path"} is recorded with
// "path" first.
struct Call {
  std::string name;
  std::string arguments;  // compact JSON
};

// Lives on the test's stack and outlives the handler, which sets released in its destructor.
struct Record {
  std::vector<Call> calls;
  bool released = false;
};

class RecordingHandler : public ToolHandler {
 public:
  // record is not owned; answer is returned as the text of every call.
  RecordingHandler(Record* record, std::string answer) : record_(record), answer_(std::move(answer)) {}
  ~RecordingHandler() override { record_->released = true; }

  platform::Result<std::string, std::string> call(std::string_view name, const json& arguments) override {
    record_->calls.push_back({std::string(name), arguments.dump()});
    // The answer "throw" makes every call throw. The server is expected to turn that into a tool
    // error reading "internal error: " followed by what().
    if (answer_ == "throw") throw std::runtime_error("out of cheese");
    return answer_;
  }

 private:
  Record* record_;
  std::string answer_;
};

// Runs a server with one tool "echo" over `input` and returns its output.
std::string serve(const std::string& input, Record* record, std::string answer = "done") {
  // The whole input is written before the server starts reading, so it must fit in the pipe buffer
  // or this write blocks.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Closing the write end lets the server reach end of input right after the last line.
  close(fds[1]);
  Server server;
  server.tools.push_back({"echo", "Echoes.", json::object({{"type", "object"}})});
  server.name = "test";
  server.version = "1";
  server.handler = std::make_unique<RecordingHandler>(record, std::move(answer));
  std::ostringstream output;
  // serve consumes the server; ReleasesTheHandlerWhenTheInputEnds expects the handler destroyed by
  // the time it returns.
  std::move(server).serve(fds[0], output);
  close(fds[0]);
  return output.str();
}

// Every call uses id 1, which the expected answers repeat.
std::string call_line(const std::string& params) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}\n";
}

TEST(ServerTest, HandsTheArgumentsOverAsSent) {
  struct Case {
    const char* params;
    const char* arguments;
  };
  // A null "arguments" arrives as null, a missing one as an empty object, and a string as that
  // string.
  const Case cases[] = {
      {R"({"name":"echo","arguments":null})", "null"},
      {R"({"name":"echo"})", "{}"},
      {R"({"name":"echo","arguments":"text"})", R"("text")"},
      {R"({"name":"echo","arguments":{"to":"de","path":"/a b.docx"}})", R"({"path":"/a b.docx","to":"de"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Record record;
    EXPECT_EQ(serve(call_line(c.params), &record),
              R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"done","type":"text"}],"isError":false}})"
              "\n");
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].name, "echo");
    EXPECT_EQ(record.calls[0].arguments, c.arguments);
  }
}

TEST(ServerTest, RunsNoToolWithoutARequest) {
  // The first two are notifications, with id null or no id. The last two name "echo" with other
  // case or a trailing space, so no tool of that name exists.
  const char* inputs[] = {
      R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"echo"}})",
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo"}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Echo"}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo "}})",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    Record record;
    serve(std::string(input) + "\n", &record);
    EXPECT_TRUE(record.calls.empty());
  }
}

TEST(ServerTest, ToolTextWithLineBreaksStaysOnOneLine) {
  Record record;
  // The expected line is a raw string, so its \n and \r are backslash escapes: the handler's line
  // breaks are escaped and the answer stays on one line.
  EXPECT_EQ(serve(call_line(R"({"name":"echo"})"), &record, "Wrote:\n/tmp/a.de.txt\r\n"),
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Wrote:\n/tmp/a.de.txt\r\n","type":"text"}],"isError":false}})"
            "\n");
}

TEST(ServerTest, InvalidUtf8InToolTextIsReplacedNotFatal) {
  Record record;
  // "caf\xC3" ends inside a two-byte character. The bad byte is expected as U+FFFD (EF BF BD), and
  // the next request is still answered.
  EXPECT_EQ(serve(call_line(R"({"name":"echo"})") + "{\"id\":2,\"method\":\"ping\"}\n", &record,
                  "caf\xC3"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"caf\xEF\xBF\xBD\","
            "\"type\":\"text\"}],\"isError\":false}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(ServerTest, ThrowingHandlerGivesAToolError) {
  Record record;
  EXPECT_EQ(serve(call_line(R"({"name":"echo"})"), &record, "throw"),
            R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"internal error: out of cheese","type":"text"}],"isError":true}})"
            "\n");
}

TEST(ServerTest, ReleasesTheHandlerWhenTheInputEnds) {
  Record record;
  // Empty input: the server reads end of file at once and returns.
  serve("", &record);
  EXPECT_TRUE(record.released);
}

}  // namespace
}  // namespace velloran_mcp::mcp
