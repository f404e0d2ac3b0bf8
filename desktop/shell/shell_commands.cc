// The commands behind velloran.dialog.* and velloran.openUrl().
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/app_impl.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/url_opener.h"
#include "desktop/shell/window.h"

namespace shell {
namespace {

// An absent, null or non-string value gives an empty string, which the dialog code treats as not
// given.
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent or null flag reads as false.
bool bool_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// [{name, extensions: [text]}], or the argument error of `command`.
platform::Result<std::vector<FileFilter>, std::string> filters_arg(const Json& args,
                                                                    const char* command) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  // No filters, or null, is an empty list rather than an error.
  if (it == args.end() || it->is_null()) return filters;
  // Every malformed part gives this same error text, naming the command.
  auto invalid = [command] {
    return platform::fail(invalid_arg("filters", command,
                                      "expected a sequence of {name, extensions} objects"));
  };
  if (!it->is_array()) return invalid();
  // Each item needs a string name and an array of extensions; one bad item or one non-string
  // extension rejects the whole argument.
  for (const Json& item : *it) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() ||
        !item.contains("extensions") || !item["extensions"].is_array()) {
      return invalid();
    }
    FileFilter filter{item["name"].get<std::string>(), {}};
    for (const Json& extension : item["extensions"]) {
      if (!extension.is_string()) return invalid();
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Dialogs are parented to the first window, or to none before any window exists.
GtkWindow* dialog_parent(App::Impl& impl) {
  return impl.windows.empty() ? nullptr : impl.windows.front()->gtk_window();
}

// Test runs answer dialogs without showing them (see test_dialog_answers.h).
bool answered_by_test(App::Impl& impl) { return impl.test_dialog_answers.has_value(); }

// Cancelled is null; with multiple the paths come as an array, otherwise only the first: ["a",
// "b"] without multiple answers "a".
Outcome open_reply(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  if (multiple) return Json(paths);
  return Json(paths.front());
}

void dialog_open(App::Impl& impl, const Json& args, Answer answer) {
  auto filters = filters_arg(args, "shell:dialog_open");
  // A bad filters argument is answered at once, and no dialog is shown.
  if (!filters) return answer(platform::fail(filters.error()));
  OpenOptions options{text_arg(args, "title"), bool_arg(args, "multiple"),
                      bool_arg(args, "directory"), text_arg(args, "defaultPath"), *filters};
  if (answered_by_test(impl)) {
    // An exhausted answer list reads as null, so the call answers as if cancelled; a string is one
    // path, an array gives its strings, and other values give none.
    Json given = impl.test_dialog_answers->next().value_or(nullptr);
    std::vector<std::string> paths;
    if (given.is_string()) paths.push_back(given.get<std::string>());
    if (given.is_array()) {
      for (const Json& path : given) {
        if (path.is_string()) paths.push_back(path.get<std::string>());
      }
    }
    return answer(open_reply(paths, options.multiple));
  }
  // The callback copies `answer` and the flag, since `options` is gone by the time the user
  // answers.
  show_open_dialog(dialog_parent(impl), options,
                   [answer, multiple = options.multiple](std::vector<std::string> paths) {
                     answer(open_reply(paths, multiple));
                   });
}

void dialog_save(App::Impl& impl, const Json& args, Answer answer) {
  auto filters = filters_arg(args, "shell:dialog_save");
  if (!filters) return answer(platform::fail(filters.error()));
  SaveOptions options{text_arg(args, "title"), text_arg(args, "defaultPath"), *filters};
  if (answered_by_test(impl)) {
    Json given = impl.test_dialog_answers->next().value_or(nullptr);
    // Only a string test answer is a chosen path; anything else answers null.
    return answer(given.is_string() ? Outcome(given) : Outcome(nullptr));
  }
  show_save_dialog(dialog_parent(impl), options, [answer](std::optional<std::string> path) {
    answer(path ? Outcome(Json(*path)) : Outcome(nullptr));
  });
}

void dialog_message(App::Impl& impl, const Json& args, Answer answer) {
  // Unknown kinds fall back to info, and unknown button sets to a single OK.
  std::string kind = text_arg(args, "kind");
  std::string buttons = text_arg(args, "buttons");
  MessageOptions options{text_arg(args, "title"), text_arg(args, "message"),
                         kind == "error"     ? MessageKind::kError
                         : kind == "warning" ? MessageKind::kWarning
                                             : MessageKind::kInfo,
                         buttons == "yesNo"      ? MessageButtons::kYesNo
                         : buttons == "okCancel" ? MessageButtons::kOkCancel
                                                 : MessageButtons::kOk};
  // A plain message answers null; a question answers which button closed it.
  auto reply = [answer, question = options.buttons != MessageButtons::kOk](bool accepted) {
    answer(question ? Outcome(Json(accepted)) : Outcome(nullptr));
  };
  if (answered_by_test(impl)) {
    std::optional<Json> given = impl.test_dialog_answers->next();
    // No test answer counts as declined; a non-boolean counts as accepted, and a boolean as
    // itself.
    return reply(given && (!given->is_boolean() || given->get<bool>()));
  }
  show_message_dialog(dialog_parent(impl), options, reply);
}

}  // namespace

void add_shell_commands(CommandTable& commands) {
  // Bodies reach the shell's inner state through the App they are given.
  auto with_impl = [](void (*body)(App::Impl&, const Json&, Answer)) {
    // Turns a body that works on App::Impl into a DeferredBody, looking the Impl up from the App
    // on each call.
    return [body](App& app, const Json& args, Answer answer) {
      body(*app_impl(app), args, std::move(answer));
    };
  };
  // Mode::kMain puts the dialog commands on the main thread, where the Mode table places dialogs;
  // filters is declared kAny so that filters_arg gives its own, more precise error.
  commands.add_deferred("shell:dialog_open", Mode::kMain,
                        {{"title", ArgType::kText, true},
                         {"multiple", ArgType::kBool, true},
                         {"directory", ArgType::kBool, true},
                         {"defaultPath", ArgType::kText, true},
                         {"filters", ArgType::kAny, true}},
                        with_impl(dialog_open));
  commands.add_deferred("shell:dialog_save", Mode::kMain,
                        {{"title", ArgType::kText, true},
                         {"defaultPath", ArgType::kText, true},
                         {"filters", ArgType::kAny, true}},
                        with_impl(dialog_save));
  commands.add_deferred("shell:dialog_message", Mode::kMain,
                        {{"message", ArgType::kText},
                         {"title", ArgType::kText, true},
                         {"kind", ArgType::kText, true},
                         {"buttons", ArgType::kText, true}},
                        with_impl(dialog_message));
  commands.add("shell:open_url", Mode::kMain, {{"url", ArgType::kText}},
               [](App&, const Json& args) -> Outcome {
                 // The table has checked that url is present and a string, so it is read directly;
                 // a failure becomes the error text, and success answers null.
                 auto opened = open_url(args["url"].get<std::string>());
                 if (!opened) return platform::fail(opened.error());
                 return nullptr;
               });
}

}  // namespace shell
