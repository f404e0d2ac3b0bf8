#include "desktop/shell/window.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/app_scheme.h"
#include "desktop/shell/bridge_script.h"
#include "desktop/shell/url_opener.h"

namespace shell {
namespace {

constexpr const char* kMessageHandler = "velloran";
constexpr const char* kDragDropEvent = "\"shell:drag-drop\"";

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A page's pending call: answered once, from any thread, on the main thread.
// A body that drops its answer still settles the page's promise.
class ReplyChannel {
 public:
  ReplyChannel(App& app, std::string command, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(app), command_(std::move(command)),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ReplyChannel() {
    if (!answered_) send(platform::fail("command " + command_ + " ended without an answer"));
  }

  void send(Outcome outcome) {
    if (answered_.exchange(true)) return;
    std::string envelope = outcome.ok() ? "{\"ok\":true,\"value\":" + outcome.json() + "}"
                                        : "{\"ok\":false,\"error\":" + json_text(outcome.error()) + "}";
    app_.run_on_main([reply = reply_, context = context_, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  App& app_;
  std::string command_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

std::vector<std::string> paths_from_uris(GtkSelectionData* data) {
  std::vector<std::string> paths;
  char** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (char** uri = uris; *uri != nullptr; ++uri) {
    if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {  // file: addresses only
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// 128 bits from the system's random source, in hex: the key that the main
// frame's bridge sends along.
std::string random_key() {
  std::random_device random;
  char key[33];
  std::snprintf(key, sizeof key, "%08x%08x%08x%08x", random(), random(), random(), random());
  return key;
}

// The bridge with the window's key written in.
std::string bridge_script(const std::string& key) {
  std::string script = kBridgeScript;
  const std::string placeholder = "'%PAGE_KEY%'";
  script.replace(script.rfind(placeholder), placeholder.size(), "'" + key + "'");
  return script;
}

}  // namespace

struct Window::Signals {
  static gboolean script_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // Commands can write files: only the packaged frontend may call them,
    // and only from its main frame, whose bridge holds the window's key.
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (uri == nullptr || !is_app_url(uri)) {
      webkit_script_message_reply_return_error_message(reply, "commands are refused to this page");
      return TRUE;
    }
    char* text = jsc_value_to_json(value, 0);
    Json message = Json::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("key") || message["key"] != self->page_key_) {
      webkit_script_message_reply_return_error_message(reply, "commands are refused to this frame");
      return TRUE;
    }
    std::string command;
    if (message.contains("cmd") && message["cmd"].is_string()) {
      command = message["cmd"].get<std::string>();
    }
    auto channel = std::make_shared<ReplyChannel>(self->app_, command, reply,
                                                  jsc_value_get_context(value));
    if (command.empty()) {
      channel->send(platform::fail("a call needs a command name"));
      return TRUE;
    }
    self->on_message(message, [channel](Outcome outcome) { channel->send(std::move(outcome)); });
    return TRUE;
  }

  // The view stays on the app's own addresses. A link to an https address
  // opens in the browser; every other address is refused.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_url(uri) || uri == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action) && is_openable_url(uri)) {
      auto opened = open_url(uri);
      if (!opened) std::fprintf(stderr, "[shell] %s\n", opened.error().c_str());
    } else {
      self->impl_.trace("refused navigation to " + uri);
    }
    return TRUE;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Window*>(data);
    // A new page has not listened yet: hold events until it says so.
    if (event == WEBKIT_LOAD_STARTED) self->page_ready_ = false;
    if (event == WEBKIT_LOAD_COMMITTED) self->impl_.trace("window " + self->label() + " page committed");
    if (event == WEBKIT_LOAD_FINISHED) self->impl_.trace("window " + self->label() + " page loaded");
  }

  // The page ran a script of events (or failed to, say on a page without the
  // bridge): the next ones may go.
  static void events_sent(GObject* view, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
      g_object_unref(value);
    }
    self->evaluating_ = false;
    self->send_events();
  }

  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->impl_.trace("window " + self->label() + " mapped");
    return FALSE;
  }

  static void web_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (--self->impl_.open_windows == 0) self->impl_.last_window_closed();
  }

  // WebKit fetches the dragged URI list while the pointer moves, not at the
  // drop, and the page's dataTransfer carries no paths: keep the list of each
  // drag here and hand it over at the drop.
  static gboolean drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer data) {
    auto* self = static_cast<Window*>(data);
    Drag& drag = self->drag_;
    bool moved = x != drag.x || y != drag.y;
    drag.x = x;
    drag.y = y;
    if (!drag.active) {
      drag.active = true;
      self->send_drag_event("enter");
    } else if (moved) {
      self->send_drag_event("over");
    }
    return FALSE;  // WebKit goes on with its own handling
  }

  static void drag_data(GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* selection, guint,
                        guint, gpointer data) {
    auto* self = static_cast<Window*>(data);
    std::vector<std::string> paths = paths_from_uris(selection);
    if (!paths.empty()) self->drag_.paths = std::move(paths);
  }

  // GTK reports a leave before every drop too; the idle check tells a drag
  // that left from one that dropped.
  static void drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<Window*>(data);
    unsigned generation = self->drag_.generation;
    self->app_.run_on_main([self, generation] {
      Drag& drag = self->drag_;
      if (!drag.active || drag.generation != generation) return;
      self->send_drag_event("leave");
      drag = Drag{false, generation, {}, -1, -1};
    });
  }

  static gboolean drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer data) {
    auto* self = static_cast<Window*>(data);
    Drag& drag = self->drag_;
    drag.x = x;
    drag.y = y;
    self->send_drag_event("drop");
    drag = Drag{false, drag.generation + 1, {}, -1, -1};
    return FALSE;
  }
};

Window::Window(App& app, App::Impl& impl, const WindowConfig& config)
    : app_(app), impl_(impl), config_(config), page_key_(random_key()) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(
      bridge_script(page_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                          nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(Signals::script_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", impl.automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, impl.automation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, impl.tracing);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(Signals::web_view_close), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(Signals::drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(Signals::drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(Signals::drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(Signals::drag_data), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window_, "map-event", G_CALLBACK(Signals::mapped), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::destroyed), this);
  ++impl.open_windows;

  std::string address = std::string(kAppOrigin) + "/" + config.page;
  webkit_web_view_load_uri(view_, address.c_str());
  gtk_widget_show_all(window_);
}

GtkWindow* Window::gtk_window() const {
  return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
}

void Window::on_message(const Json& message, Answer answer) {
  const std::string& command = message["cmd"].get_ref<const std::string&>();
  if (command == "shell:ready") {
    page_ready();
    return answer(nullptr);
  }
  static const Json kNoArgs = Json::object();
  auto args = message.find("args");
  impl_.dispatch(app_, command, args != message.end() ? *args : kNoArgs, std::move(answer));
}

void Window::page_ready() {
  page_ready_ = true;
  send_events();
}

void Window::deliver(const std::string& name, const std::string& payload) {
  waiting_events_.emplace_back(name, payload);
  send_events();
}

// One script evaluation at a time: a page busy with a burst of events (a
// long job reports every segment) gets the next ones together, in order,
// instead of one evaluation each queued up in front of the user's input.
void Window::send_events() {
  if (!page_ready_ || view_ == nullptr || evaluating_ || waiting_events_.empty()) return;
  std::string script;
  for (const auto& [name, payload] : waiting_events_) {
    script += "window.__velloranDispatch(" + name + "," + payload + ");";
  }
  waiting_events_.clear();
  evaluating_ = true;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, Signals::events_sent, this);
}

void Window::send_drag_event(const char* type) {
  Json payload = {{"type", type},
                  {"paths", drag_.paths},
                  {"position", {{"x", drag_.x}, {"y", drag_.y}}}};
  deliver(kDragDropEvent, json_text(payload));
}

void Window::show() {
  if (window_ == nullptr) return;
  gtk_widget_show(window_);
  // The window may have been hidden behind GTK's back (unmapped, iconified).
  gtk_window_deiconify(GTK_WINDOW(window_));
  if (GdkWindow* native = gtk_widget_get_window(window_)) gdk_window_show(native);
}

void Window::focus() {
  if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
}

}  // namespace shell
