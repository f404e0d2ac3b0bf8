// One native window with its webview: loads the packaged page, carries
// commands from the page and events to it, keeps the page on the app's own
// addresses and reports files dragged onto it.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/app_impl.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class Window {
 public:
  Window(App& app, App::Impl& impl, const WindowConfig& config);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return config_.label; }
  // Null once the window is closed.
  GtkWindow* gtk_window() const;
  WebKitWebView* view() const { return view_; }

  // Sends an event to the page, or holds it until the page is ready.
  // `name` and `payload` are JSON texts. Events keep their order; those that
  // arrive while the page still runs the previous ones go as one script.
  void deliver(const std::string& name, const std::string& payload);

  void show();
  void focus();

 private:
  struct Drag {
    bool active = false;
    unsigned generation = 0;  // counts drops, so a late "leave" can tell it is stale
    std::vector<std::string> paths;
    int x = -1;
    int y = -1;
  };

  void on_message(const Json& message, Answer answer);
  void page_ready();
  void send_events();
  void send_drag_event(const char* type);

  // The GTK and WebKit signal handlers, defined in window.cc.
  struct Signals;
  friend struct Signals;

  App& app_;
  App::Impl& impl_;
  WindowConfig config_;
  // Sent with every call by the bridge in the page's main frame only.
  const std::string page_key_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  bool evaluating_ = false;  // a script of events is running in the page
  std::deque<std::pair<std::string, std::string>> waiting_events_;
  Drag drag_;
};

}  // namespace shell
