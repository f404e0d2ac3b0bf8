/*
 * Runs a built server as a child process and talks to it over two pipes: one JSON line goes to its
 * standard input and one line is read back from its standard output, while its standard error goes
 * to a file the test can read later. The constructor builds the child's environment from the
 * test's own, drops the variables that pick the engine or model, adds the given Env, and spawns.
 * request does the line exchange, call wraps it as a numbered "tools/call", and finish closes both
 * pipes and reaps the child; the destructor calls finish too. TempDir and the file helpers give
 * each test a scratch folder to work in.
 */
#include "mcp/tests/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

// The test process's environment, walked entry by entry so that it can be filtered before it
// reaches the child.
extern char** environ;

namespace velloran_mcp::testing {
namespace {

namespace fs = std::filesystem;

// Each name is matched with its "=", so only that exact variable is dropped: "HOMEBREW_PREFIX=/x"
// starts with "HOME" but not with "HOME=", and is kept.
bool chooses_engine_or_model(const std::string& entry) {
  for (const char* name : {"TRANSLATE_LLM_DIR=", "TRANSLATE_LLM_MODEL=", "XDG_CONFIG_HOME=", "HOME="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

}  // namespace

// Lets gtest print a ToolAnswer in failure messages. The text is dumped as a JSON string, so line
// breaks and control characters show up escaped.
void PrintTo(const ToolAnswer& answer, std::ostream* os) {
  *os << (answer.is_error ? "error: " : "ok: ") << nlohmann::json(answer.text).dump();
}

// EXPECT failures on the pipe or spawn calls are recorded but do not stop construction.
Program::Program(const fs::path& program, const Env& env, fs::path error_file)
    : error_file_(std::move(error_file)) {
  // A program that has died must fail the test, not kill it.
  signal(SIGPIPE, SIG_IGN);
  // Owns the "NAME=value" strings. envp below only points into them, so nothing may be added to
  // entries once envp is built.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!chooses_engine_or_model(*entry)) entries.emplace_back(*entry);
  }
  // Variables from Env come after the inherited ones, so the filtered variables exist only with
  // the values the test passes.
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // O_CLOEXEC keeps these ends out of the child. The dup2 copies onto 0 and 1 do not carry the
  // flag, so only those two reach it.
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child opens the file itself with O_TRUNC. Every Program that names the same file therefore
  // starts it empty.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string name = program.string();
  char* argv[] = {name.data(), nullptr};
  // posix_spawn, not posix_spawnp: the path is used as given, with no PATH search. The path also
  // serves as argv[0].
  EXPECT_EQ(posix_spawn(&pid_, name.c_str(), &actions, nullptr, argv, envp.data()), 0) << name;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Otherwise the child would never see end of input, and
  // getline would never see end of output.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  // Wrapped in a FILE so that getline can read a whole line of any length.
  output_ = fdopen(out[0], "r");
}

Program::~Program() {
  finish();
}

// Expects exactly one answer line per request. A request the server leaves unanswered, such as a
// notification, would block in getline.
nlohmann::json Program::request(const nlohmann::json& message) {
  const std::string line = message.dump() + "\n";
  EXPECT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  char* answer = nullptr;
  size_t capacity = 0;
  // getline returns -1 at end of file. That gives the null result, and a line that is not JSON
  // makes parse throw. The trailing newline is passed along and read as JSON white space.
  const ssize_t n = getline(&answer, &capacity, output_);
  nlohmann::json result = n > 0 ? nlohmann::json::parse(std::string(answer, static_cast<size_t>(n)))
                                : nlohmann::json();
  free(answer);
  return result;
}

// Ids start at 1 and rise by one with each call on this Program, so a mismatched or missing id
// (read as -1) shows an answer that belongs to another request.
ToolAnswer Program::call(const std::string& tool, const nlohmann::json& arguments) {
  const int id = next_id_++;
  const nlohmann::json answer = request(
      {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
       {"params", {{"name", tool}, {"arguments", arguments}}}});
  EXPECT_EQ(answer.value("id", -1), id) << answer.dump();
  const nlohmann::json& result = answer.contains("result") ? answer["result"] : nlohmann::json::object();
  // A tool result must hold exactly one content item. Anything else fails the test and returns an
  // empty text with is_error false.
  if (!result.contains("content") || result["content"].size() != 1) {
    ADD_FAILURE() << "not a tool result: " << answer.dump();
    return {};
  }
  // A result without "isError" counts as success.
  return {result["content"][0].value("text", ""), result.value("isError", false)};
}

// Reads the whole file each time. After finish it holds everything the child wrote to standard
// error.
std::string Program::error_output() const { return read_file(error_file_); }

// pid_ is -1 once the child has been reaped, so a second call, including the one from the
// destructor, does nothing and returns false.
bool Program::finish() {
  if (pid_ < 0) return false;
  // Closing standard input lets the server reach the end of its input and exit; waitpid then
  // blocks until it has.
  close(input_);
  fclose(output_);
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  // A child killed by a signal also gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "velloran-mcp-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so each TempDir gets a new, empty
  // folder.
  path_ = ::mkdtemp(pattern.data());
}

// Removes the folder with everything the test put in it, including the error files.
TempDir::~TempDir() { fs::remove_all(path_); }

void write_file(const fs::path& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete when write_file returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Holds bare names, not paths, and includes subfolders and links. Sorting makes the comparison
// independent of directory order.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velloran_mcp::testing
