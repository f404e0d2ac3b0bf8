// Feeds raw bytes to the built velloran-mcp and compares its raw output.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Passed unchanged to the child in run_program, unlike Program, which filters it.
extern char** environ;

namespace {

// status holds the raw waitpid status and stays -1 if waitpid is never reached.
struct Outcome {
  std::string output;
  int status = -1;  // wait status
};

// Starts the program with `args`, writes `input` to its standard input,
// closes it and collects standard output until the program ends. With
// close_output the read end of its standard output is closed at once, as a
// client that has gone away would.
Outcome run_program(const std::string& input, std::vector<std::string> args = {},
                    bool close_output = false, std::string program = VELLORAN_MCP_PROGRAM) {
  // A program that stops reading early must fail the test, not kill it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  // args is taken by value, so the program path can be inserted as argv[0] without touching the
  // caller's vector.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // argv points into args, which is not changed after this.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The test ignores broken pipes itself; the program must start with the
  // default action, as it would under a client.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  // A signal that is ignored stays ignored across exec. Without POSIX_SPAWN_SETSIGDEF the child
  // would inherit the SIG_IGN set just above.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent keeps only in[1] and out[0], so the child's end of input and end of output reach
  // the other side.
  close(in[0]);
  close(out[1]);
  // With close_output, every write the child makes to standard output meets a pipe with no reader.
  if (close_output) close(out[0]);

  // Write from a second thread so that a large answer cannot block both ends.
  std::thread writer([&] {
    // Loops over partial writes. A failed write ends the loop, for example EPIPE once the child
    // has exited without reading, since SIGPIPE is ignored here. Standard input is still closed
    // either way.
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  Outcome run;
  // When close_output is set, out[0] was already closed and there is nothing to read.
  if (!close_output) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
  }
  // The writer ends either when all input is written or when the child has gone and writes fail,
  // so join cannot wait forever on a child that has exited.
  writer.join();
  EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
  return run;
}

// A program killed by a signal is not WIFEXITED and fails here.
bool exited_with_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The description of the "to" property, repeated in both tool schemas of kToolsList.
const std::string kTo =
    "Target language tag, one of: ar, bn, my, yue, zh, cs, nl, en, tl, fr, de, gu, he, hi, id, it, "
    "ja, kk, km, ko, ms, mr, mn, fa, pl, pt, ru, es, ta, te, th, bo, zh-TW, tr, uk, ur, ug, vi. Use "
    "the tag, not the name.";

// Pasted into the expected JSON without escaping, so it must contain no double quote or backslash.
const std::string kInstructions =
    "Ardentic Translate translates documents (docx, srt, vtt, txt, md) and plain text between 27 "
    "languages locally on this machine, formatting preserved. Nothing is uploaded. Pass absolute "
    "file paths.";

// The whole expected answer line to an initialize request with id 1. Keys appear in sorted order,
// as in every expected line here. Cases without a string version expect "2025-06-18".
std::string initialized(const std::string& version) {
  return R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")" +
         kInstructions + R"(","protocolVersion":")" + version +
         R"(","serverInfo":{"name":"ardentic-translate","version":"0.1.0"}}})"
         "\n";
}

// translate_file comes before translate_text, and every object's keys are sorted, down to the
// properties of each schema.
const std::string kToolsList =
    R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
    R"({"description":"Translate a document (docx, srt, vtt, txt, md) into another language, preserving formatting, and write the translated file. Runs fully offline using the local model. Returns the output path.",)"
    R"("inputSchema":{"properties":{"output_path":{"description":"Where to write the translated file. Default: next to the input as name.<lang>.<ext>.","type":"string"},)"
    R"("path":{"description":"Absolute path of the document.","type":"string"},"to":{"description":")" + kTo +
    R"(","type":"string"}},"required":["path","to"],"type":"object"},"name":"translate_file"},)"
    R"({"description":"Translate a snippet of plain text (up to a few paragraphs) into another language and return it. Runs fully offline.",)"
    R"("inputSchema":{"properties":{"text":{"description":"The text to translate.","type":"string"},"to":{"description":")" + kTo +
    R"(","type":"string"}},"required":["text","to"],"type":"object"},"name":"translate_text"}]}})"
    "\n";

// levels must be at least 1. nested_ping(3) gives {"id":1,"method":"ping","params":[[]]}: the
// object, the outer array and the inner array make three levels.
std::string nested_ping(int levels) {
  // The request object is the first level.
  return R"({"id":1,"method":"ping","params":)" + std::string(levels - 1, '[') +
         std::string(levels - 1, ']') + "}\n";
}

// Marks the part of an expected line that is the JSON reader's own wording.
const std::string kAny = "<any>";
// Parse errors are answered with id null, whatever the bad line held. The tail after "parse error:
// " is matched loosely.
const std::string kParseError = R"({"error":{"code":-32700,"message":"parse error: <any>"},"id":null,"jsonrpc":"2.0"})"
                                "\n";
const std::string kPong = R"({"id":7,"jsonrpc":"2.0","result":{}})"
                          "\n";
// Keys in jsonrpc, id, method order, while kPong comes back sorted: the answer is written out
// again, not copied from the input.
const std::string kPing = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";

struct Case {
  const char* name;
  std::string input;
  // The whole of standard output. The program also has to exit with status 0 in every case.
  std::string expected;  // the whole output; kAny stands for any text within one line
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each case runs a fresh program. The invalid UTF-8 cases expect no answer to any later request
// and still a zero exit, whereas NonAsciiLiteral is a parse error after which the ping is still
// answered. Nesting128Accepted and Nesting129Refused pin the depth limit at exactly 128 levels.
const Case kCases[] = {
    // Framing.
    {"LineFeed", kPing + "\n", kPong},
    {"CarriageReturnLineFeed", kPing + "\r\n", kPong},
    {"LastLineWithoutLineFeed", kPing, kPong},
    {"LastLineEndingInCarriageReturn", kPing + "\r", kPong},
    {"NoInput", "", ""},
    {"SpacesAndTabs", " \t  \n\r\n\n", ""},
    {"UnicodeWhiteSpace", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n", ""},
    {"RequestsAnsweredInOrder", R"({"id":1,"method":"ping"})" "\n\n" R"({"id":2,"method":"ping"})" "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n"},
    {"InvalidUtf8EndsTheServer", "\xFF\n" + kPing + "\n", ""},
    {"InvalidUtf8AfterARequest", kPing + "\n{\"id\":\"\xC3\"}\n" + kPing + "\n", kPong},
    {"EncodedSurrogateIsInvalidUtf8", "\"\xED\xA0\x80\"\n" + kPing + "\n", ""},

    // Notifications and ids.
    {"NotificationGetsNoAnswer", R"({"jsonrpc":"2.0","method":"ping"})" "\n", ""},
    {"NullIdIsANotification", R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"translate_text"}})" "\n", ""},
    {"ToolCallWithoutId", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"translate_text"}})" "\n", ""},
    {"StringId", R"({"id":"abc","method":"ping"})" "\n", R"({"id":"abc","jsonrpc":"2.0","result":{}})" "\n"},
    {"ZeroId", R"({"id":0,"method":"ping"})" "\n", R"({"id":0,"jsonrpc":"2.0","result":{}})" "\n"},
    {"FalseId", R"({"id":false,"method":"ping"})" "\n", R"({"id":false,"jsonrpc":"2.0","result":{}})" "\n"},
    {"ArrayId", R"({"id":[2,"x"],"method":"ping"})" "\n", R"({"id":[2,"x"],"jsonrpc":"2.0","result":{}})" "\n"},
    {"ObjectIdKeysSorted", R"({"id":{"b":1,"a":{"z":0,"y":1}},"method":"ping"})" "\n",
     R"({"id":{"a":{"y":1,"z":0},"b":1},"jsonrpc":"2.0","result":{}})" "\n"},
    {"ObjectIdKeysByteWise", "{\"id\":{\"\xC3\xA9\":1,\"z\":0,\"A\":2},\"method\":\"ping\"}\n",
     "{\"id\":{\"A\":2,\"z\":0,\"\xC3\xA9\":1},\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
    {"NumberIds", R"({"id":-3,"method":"ping"})" "\n" R"({"id":18446744073709551615,"method":"ping"})" "\n"
     R"({"id":2.5,"method":"ping"})" "\n",
     R"({"id":-3,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})" "\n"
     R"({"id":2.5,"jsonrpc":"2.0","result":{}})" "\n"},
    {"IdWithControlAndNonAsciiCharacters", "{\"id\":\"\xC3\xA9\\n\\u0000\\t\",\"method\":\"ping\"}\n",
     "{\"id\":\"\xC3\xA9\\n\\u0000\\t\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
    {"DuplicateKeyKeepsTheLast", R"({"id":1,"id":2,"method":"nope","method":"ping"})" "\n",
     R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n"},
    {"JsonrpcMemberNotExamined", R"({"jsonrpc":"1.0","id":7,"method":"ping"})" "\n", kPong},

    // Values that are not requests.
    {"BatchIgnored", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])" "\n", ""},
    {"ScalarsAndEmptyObjectIgnored", "\"ping\"\n5\ntrue\nnull\n{}\n", ""},

    // Parse errors.
    {"UnclosedObject", "{\n", kParseError},
    {"TwoObjectsOnOneLine", kPing + kPing + "\n", kParseError},
    {"TrailingCharacters", kPing + " x\n", kParseError},
    {"TrailingJsonWhiteSpace", kPing + " \t \r\n", kPong},
    // The reader would stop at a NUL byte and skip a byte order mark.
    {"NulAfterTheValue", kPing + std::string("\0", 1) + "\n", kParseError},
    {"NulBeforeASecondRequest", kPing + std::string("\0", 1) + kPing + "\n", kParseError},
    {"ByteOrderMarkBeforeTheValue", "\xEF\xBB\xBF" + kPing + "\n", kParseError},
    // The reader's description quotes the bad literal cut inside a character.
    {"NonAsciiLiteral", "\xC3\xA9\n" + kPing + "\n", kParseError + kPong},
    {"LoneSurrogateEscape", R"({"id":"\ud800","method":"ping"})" "\n", kParseError},
    {"ParseErrorThenRequest", "{\n" + kPing + "\n", kParseError + kPong},
    {"Nesting128Accepted", nested_ping(128), R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
    {"Nesting129Refused", nested_ping(129), kParseError},
    {"DeepNestingRefused", nested_ping(100000), kParseError},

    // Dispatch.
    {"NumericMethod", R"({"id":1,"method":5})" "\n",
     R"({"error":{"code":-32601,"message":"method not found: "},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"MissingMethod", R"({"id":1})" "\n",
     R"({"error":{"code":-32601,"message":"method not found: "},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"NotificationMethodWithId", R"({"id":1,"method":"notifications/initialized"})" "\n",
     R"({"error":{"code":-32601,"message":"method not found: notifications/initialized"},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"MethodsAreCaseSensitive", R"({"id":1,"method":"PING"})" "\n",
     R"({"error":{"code":-32601,"message":"method not found: PING"},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"PromptsList", R"({"id":1,"method":"prompts/list"})" "\n", R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})" "\n"},
    {"ResourcesList", R"({"id":1,"method":"resources/list"})" "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{"resources":[]}})" "\n"},

    // Identity and tools.
    {"InitializeEchoesTheVersion", R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n",
     initialized("2025-11-25")},
    {"InitializeEchoesAnOlderVersion", R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n",
     initialized("2024-11-05")},
    {"InitializeEchoesAnyText", R"({"id":1,"method":"initialize","params":{"protocolVersion":"next week"}})" "\n",
     initialized("next week")},
    {"InitializeNumericVersion", R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})" "\n",
     initialized("2025-06-18")},
    {"InitializeWithoutParams", R"({"id":1,"method":"initialize"})" "\n", initialized("2025-06-18")},
    {"ToolsList", R"({"id":1,"method":"tools/list"})" "\n", kToolsList},
    {"ToolsCallWithoutParams", R"({"id":1,"method":"tools/call"})" "\n",
     R"({"error":{"code":-32602,"message":"unknown tool: "},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"ToolNamesAreCaseSensitive", R"({"id":1,"method":"tools/call","params":{"name":"TRANSLATE_TEXT"}})" "\n",
     R"({"error":{"code":-32602,"message":"unknown tool: TRANSLATE_TEXT"},"id":1,"jsonrpc":"2.0"})" "\n"},
    {"ToolFailureIsAToolResult", R"({"id":1,"method":"tools/call","params":{"name":"translate_file","arguments":{}}})" "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"missing required argument: path","type":"text"}],"isError":true}})" "\n"},
};

// Whether `output` equals `expected`, where each kAny in `expected` matches
// any run of characters other than a line break.
bool matches(const std::string& output, const std::string& expected) {
  // at walks output, and from walks expected just past the last kAny.
  size_t at = 0, from = 0;
  for (;;) {
    size_t any = expected.find(kAny, from);
    // With no kAny left, npos takes the rest of expected.
    std::string part = expected.substr(from, any == std::string::npos ? any : any - from);
    if (output.compare(at, part.size(), part) != 0) return false;
    at += part.size();
    // Example: expected "A<any>B\n" and output "Axyz B\n". "A" matches and at becomes 1; next is
    // "B\n", found at 5 with no line break before it; the final part "B\n" matches at 5, at
    // becomes 7, which is the output's size, so the result is true.
    if (any == std::string::npos) return at == output.size();
    from = any + kAny.size();
    // The literal text between this kAny and the next one, or the end. The first occurrence after
    // at is taken, and no later one is tried.
    std::string next = expected.substr(from, expected.find(kAny, from) - from);
    size_t found = output.find(next, at);
    // A line break before the next literal would mean kAny had spanned lines.
    if (found == std::string::npos || output.find('\n', at) < found) return false;
    at = found;
  }
}

class ProtocolTest : public testing::TestWithParam<Case> {};

// The program runs with no arguments and the inherited environment.
TEST_P(ProtocolTest, AnswersExactly) {
  Outcome run = run_program(GetParam().input);
  EXPECT_TRUE(matches(run.output, GetParam().expected))
      << "output:   " << run.output << "expected: " << GetParam().expected;
  EXPECT_TRUE(exited_with_zero(run.status)) << "wait status " << run.status;
}

// Test names come from Case::name, so each name must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProtocolTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ProgramTest, CommandLineArgumentsChangeNothing) {
  // The arguments follow argv[0]; the answer must be the same as without them.
  Outcome run = run_program(kPing + "\n", {"--help", "-v"});
  EXPECT_EQ(run.output, kPong);
  EXPECT_TRUE(exited_with_zero(run.status));
}

TEST(ProgramTest, SurvivesAClientThatStoppedReading) {
  // Every answer goes to a closed pipe; the server must not die of the
  // signal and must read on to the end of its input.
  std::string input;
  // Fifty requests for the full tool list. Their answers can exceed a pipe buffer, and every write
  // to the closed pipe fails.
  for (int i = 0; i < 50; ++i) input += R"({"id":1,"method":"tools/list"})" "\n";
  // run_program skips the read loop here, so only the child's survival and its reading of all
  // input let the writer thread finish.
  Outcome run = run_program(input, {}, /*close_output=*/true);
  EXPECT_TRUE(exited_with_zero(run.status)) << "wait status " << run.status;
}

// Tool calls that reach the engine, with the generated successor model (which
// answers the alphabet) or with no model at all. "{dir}" stands for a folder
// holding notes.txt.
struct ToolCase {
  const char* name;
  // true sets TRANSLATE_LLM_MODEL to the successor model; false unsets it and runs a copy of the
  // program from the temporary folder.
  bool with_model;
  std::string input;
  std::string expected;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// The answer to either tool when the engine is found but no model is.
const std::string kNoModelResult =
    R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"no translation model is installed. Open the Ardentic Translate app once and download the model, then retry.","type":"text"}],"isError":true}})"
    "\n";

// FileWithModelAnswersOnOneLine expects the line break in the tool text escaped as \n inside one
// output line.
const ToolCase kToolCases[] = {
    {"TextWithModel", true,
     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"translate_text","arguments":{"text":"Hello","to":"de"}}})" "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"abcdefghijklmnopqrstuvwxyz","type":"text"}],"isError":false}})" "\n"},
    {"FileWithModelAnswersOnOneLine", true,
     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"translate_file","arguments":{"path":"{dir}/notes.txt","to":"de"}}})" "\n",
     R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Translated 1 paragraphs to German. Wrote:\n{dir}/notes.de.txt","type":"text"}],"isError":false}})" "\n"},
    {"TextWithoutModel", false,
     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"translate_text","arguments":{"text":"Hello","to":"de"}}})" "\n",
     kNoModelResult},
    {"FileWithoutModel", false,
     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"translate_file","arguments":{"path":"{dir}/notes.txt","to":"de"}}})" "\n",
     kNoModelResult},
};

std::string in_dir(std::string text, const std::string& dir) {
  // The search restarts from the front after each replacement; 5 is the length of "{dir}".
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

class ToolCallTest : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolCallTest, AnswersExactly) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velloran-mcp-protocol-XXXXXX").string();
  // mkdtemp rewrites pattern in place and returns it, so dir names the folder it created.
  const std::string dir = ::mkdtemp(pattern.data());
  // A single paragraph, hence "Translated 1 paragraphs" in the expected answer.
  std::ofstream(dir + "/notes.txt") << "Hello world.\n";
  // CTest runs each case in a process of its own, which the program inherits.
  setenv("TRANSLATE_LLM_DIR", VELLORAN_ENGINE_DIR, 1);
  // Points the configuration folder into the fresh folder, so no model installed for the user is
  // found.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  std::string program = VELLORAN_MCP_PROGRAM;
  if (GetParam().with_model) {
    setenv("TRANSLATE_LLM_MODEL", VELLORAN_TEST_MODELS_DIR "/successor.gguf", 1);
  } else {
    // Also removes any value the test process inherited.
    unsetenv("TRANSLATE_LLM_MODEL");
    // A copy outside this checkout, where no development model can answer.
    program = dir + "/velloran-mcp";
    std::filesystem::copy_file(VELLORAN_MCP_PROGRAM, program);
  }
  Outcome run = run_program(in_dir(GetParam().input, dir), {}, false, program);
  // Exact comparison, with no kAny, after "{dir}" is replaced in both input and expected text.
  EXPECT_EQ(run.output, in_dir(GetParam().expected, dir));
  EXPECT_TRUE(exited_with_zero(run.status)) << "wait status " << run.status;
  // Reached even when an EXPECT above failed, since EXPECT does not leave the test.
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCallTest, testing::ValuesIn(kToolCases),
                         [](const testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

}  // namespace
