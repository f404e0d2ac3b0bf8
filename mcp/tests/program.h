// The built velloran-mcp as a child process that a test talks to one
// request at a time, as an MCP client would.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velloran_mcp::testing {

// Environment variables given to the program. It inherits the test's
// environment without the variables that choose its engine and model.
using Env = std::vector<std::pair<std::string, std::string>>;

struct ToolAnswer {
  std::string text;
  bool is_error = false;

  bool operator==(const ToolAnswer&) const = default;
};

void PrintTo(const ToolAnswer& answer, std::ostream* os);

class Program {
 public:
  // Starts `program`; its standard error goes to `error_file`.
  Program(const std::filesystem::path& program, const Env& env, std::filesystem::path error_file);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Sends one request line and reads the answer line (null when the program
  // answered nothing before it ended).
  nlohmann::json request(const nlohmann::json& message);
  // A "tools/call" and its tool result.
  ToolAnswer call(const std::string& tool, const nlohmann::json& arguments);

  // What the program wrote to standard error so far.
  std::string error_output() const;

  // Closes standard input and waits; true when the program exited with 0.
  bool finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
  std::filesystem::path error_file_;
  int next_id_ = 1;
};

// A fresh folder for one test process, removed with it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The names in a folder, sorted.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

}  // namespace velloran_mcp::testing
