// Native dialogs for the page: open and save file choosers and message
// boxes. Each runs without blocking the main loop and reports its answer to a
// callback on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace shell {

struct FileFilter {
  std::string name;                      // shown in the chooser, e.g. "Documents"
  std::vector<std::string> extensions;   // without the dot; matched in any letter case
};

struct OpenOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::string default_path;  // a folder to start in
  std::vector<FileFilter> filters;
};

struct SaveOptions {
  std::string title;
  std::string default_path;  // a file name, or a full path, to propose
  std::vector<FileFilter> filters;
};

enum class MessageKind { kInfo, kWarning, kError };
enum class MessageButtons { kOk, kOkCancel, kYesNo };

struct MessageOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::kInfo;
  MessageButtons buttons = MessageButtons::kOk;
};

// The chosen paths; empty when cancelled.
void show_open_dialog(GtkWindow* parent, const OpenOptions& options,
                      std::function<void(std::vector<std::string>)> done);
// The chosen path; nothing when cancelled.
void show_save_dialog(GtkWindow* parent, const SaveOptions& options,
                      std::function<void(std::optional<std::string>)> done);
// True for OK or Yes.
void show_message_dialog(GtkWindow* parent, const MessageOptions& options,
                         std::function<void(bool)> done);

}  // namespace shell
