/*
 * Shows GTK native file choosers and message dialogs without blocking, and turns each response
 * into one call of the caller's `done`. Each show function builds and configures its dialog, then
 * connects the response signal with a heap copy of `done` as user data. The matching handler takes
 * that copy over, frees the dialog and calls `done` with the result. add_filters rewrites every
 * extension into a bracket pattern so that matching ignores ASCII letter case.
 */
#include "desktop/shell/dialogs.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <gtk/gtk.h>

namespace shell {
namespace {

// "docx" -> "*.[dD][oO][cC][xX]": GTK 3 matches patterns case-sensitively.
std::string any_case_pattern(const std::string& extension) {
  // The g_ascii functions change only ASCII letters, so digits, dots and other bytes pass through
  // alone: "mp3" becomes "*.[mM][pP]3".
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = g_ascii_tolower(c);
    char upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
  }
}

// gtk_file_chooser_get_filenames hands over a new list of new strings; each is copied into the
// vector before the list and its strings are freed together.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

using OpenDone = std::function<void(std::vector<std::string>)>;
using SaveDone = std::function<void(std::optional<std::string>)>;
using MessageDone = std::function<void(bool)>;

// Each callback owns its `done` and the dialog, both freed at the one response.
void on_open_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes back the copy of `done` allocated at connect time; it is deleted when this handler
  // returns.
  std::unique_ptr<OpenDone> done(static_cast<OpenDone*>(data));
  std::vector<std::string> paths;
  // Cancel, or closing the window, leaves `paths` empty, which is the cancelled answer.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  // Paths are read before this unref drops the dialog; `done` runs after it, so it must not reach
  // the dialog.
  g_object_unref(dialog);
  (*done)(std::move(paths));
}

void on_save_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<SaveDone> done(static_cast<SaveDone*>(data));
  // Only the first chosen path is reported, and none becomes nullopt.
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  g_object_unref(dialog);
  (*done)(paths.empty() ? std::nullopt : std::optional(paths.front()));
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<MessageDone> done(static_cast<MessageDone*>(data));
  // A message dialog is a widget, so it is destroyed rather than unreferenced; only OK and Yes
  // count as accepted, while Cancel, No and closing the window give false.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenOptions& options,
                      std::function<void(std::vector<std::string>)> done) {
  auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty title falls back to a default that matches the chooser's mode.
  const char* title = options.title.empty() ? (options.directory ? "Open Folder" : "Open File")
                                            : options.title.c_str();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (!options.default_path.empty()) {
    gtk_file_chooser_set_current_folder(chooser, options.default_path.c_str());
  }
  add_filters(chooser, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  // The heap copy of `done` now belongs to on_open_response; this call returns before the user
  // answers.
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), new OpenDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_save_dialog(GtkWindow* parent, const SaveOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  const char* title = options.title.empty() ? "Save File" : options.title.c_str();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options.default_path.empty()) {
    // A full path splits into folder and name: "/home/u/notes.txt" opens /home/u with "notes.txt"
    // filled in, while "notes.txt" alone sets only the name.
    std::filesystem::path proposed(options.default_path);
    if (proposed.has_parent_path()) {
      gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());
  }
  add_filters(chooser, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), new SaveDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, const MessageOptions& options,
                         std::function<void(bool)> done) {
  // A kind not listed falls back to info, and a button set not listed to a single OK.
  GtkMessageType type = options.kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                        : options.kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                                : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = options.buttons == MessageButtons::kYesNo      ? GTK_BUTTONS_YES_NO
                           : options.buttons == MessageButtons::kOkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                          : GTK_BUTTONS_OK;
  // The message goes in through "%s", so a '%' in its text is shown rather than read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());

  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageDone(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace shell
