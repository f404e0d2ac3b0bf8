// The table of commands the frontend may call: each has a name, the thread it
// runs on and the arguments it takes. The shell checks the arguments against
// the table before any body runs, so bodies read them without further checks.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/outcome.h"

namespace shell {

class App;

// Where a command's body runs.
enum class Mode {
  kMain,      // at once, on the main thread (window, webview, dialogs)
  kAsync,     // as a task on the async pool
  kBlocking,  // as a task on the blocking pool, for long file or CPU work
};

// The JSON type an argument must have.
enum class ArgType {
  kText,      // a string
  kBool,      // true or false
  kU64,       // an integer from 0 to 2^64 - 1 (a job id)
  kSize,      // a non-negative integer (a count or an index)
  kTextList,  // an array of strings
  kObject,    // an object, checked further by the body
  kAny,       // any value, checked by the body
};

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional = false;  // may then be absent or null
};

// Answers a call; may be called once, from any thread.
using Answer = std::function<void(Outcome)>;
// A body that answers at once.
using Body = std::function<Outcome(App& app, const Json& args)>;
// A body that answers later, for example when a dialog closes.
using DeferredBody = std::function<void(App& app, const Json& args, Answer answer)>;

struct Command {
  std::string name;
  Mode mode;
  std::vector<ArgSpec> args;
  DeferredBody body;
};

class CommandTable {
 public:
  // Returns false, keeping the first, when the name is taken.
  bool add(std::string name, Mode mode, std::vector<ArgSpec> args, Body body);
  bool add_deferred(std::string name, Mode mode, std::vector<ArgSpec> args, DeferredBody body);

  // Names compare byte for byte, case-sensitively.
  const Command* find(std::string_view name) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The shell's own error texts.
std::string command_not_found(std::string_view name);
std::string missing_key(std::string_view command, std::string_view key);
std::string invalid_arg(std::string_view key, std::string_view command, std::string_view message);

// Checks `args` against the command's arguments in declared order and returns
// the error text of the first that fails.
std::optional<std::string> check_args(const Command& command, const Json& args);

}  // namespace shell
