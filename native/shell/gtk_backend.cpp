// GTK 3 + WebKitGTK backend of the desktop shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <string>

#include "backend.h"
#include "scripts.h"

namespace varnu::shell {

namespace {

// The custom scheme serves the compiled-in assets. kOrigin is the base of every page URL and the
// prefix is_local checks. kChannel names both the script message handler and the signal detail
// that on_message listens to.
constexpr const char* kScheme = "varnu";
constexpr const char* kOrigin = "varnu://localhost";
constexpr const char* kChannel = "varnu";

// An entry stays in windows_ after its widget is destroyed, with destroyed set and view cleared,
// so pointers held by signal handlers remain valid; lookups skip such entries.
struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool destroyed = false;
};

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(const RunOptions& options) : options_(options) {
    // Up to 32 worker threads, shared with other non-exclusive pools; run_task frees each boxed
    // function after running it.
    pool_ = g_thread_pool_new(&GtkBackend::run_task, nullptr, 32, FALSE, nullptr);
  }

  bool create_windows(App& app, std::string& error) override {
    app_ = &app;
    // An ephemeral data manager keeps cookies and storage in memory only, so nothing persists
    // between runs.
    auto* manager = webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One local page, no browsing history: keep WebKit's caches small.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkBackend::on_scheme_request, this,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    // Marking the scheme secure and CORS-enabled lets its pages be treated as secure contexts and
    // fetch from the same scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started),
                       this);
    }
    if (app.context().windows.empty()) {
      error = "no window is configured";
      return false;
    }
    for (const auto& config : app.context().windows) {
      // Stops at the first window that fails; windows already created stay in windows_.
      if (!create_window(config, error)) return false;
    }
    return true;
  }

  void run_loop() override {
    // With no window, no destroy signal would ever call quit, so gtk_main is not entered at all.
    if (!windows_.empty()) gtk_main();
  }

  void quit() override {
    // Only ends a running loop, so on_destroy and on_key may call this at any time.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void post_to_main(std::function<void()> fn) override {
    // The function is boxed on the heap; the destroy notify frees it after the source has run once
    // (G_SOURCE_REMOVE). A null context means the default main context, which gtk_main runs.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void spawn_task(std::function<void()> fn) override {
    g_thread_pool_push(pool_, new std::function<void()>(std::move(fn)), nullptr);
  }

  void evaluate_everywhere(const std::string& script) override {
    for (auto& w : windows_) {
      if (w->destroyed || !w->view) continue;
      // The result is not collected; the script runs only for its side effects.
      webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  void close_window(const std::string& label) override {
    // Goes through request_close, so a page listening for window-close-requested decides;
    // destroy_window below skips that step.
    if (Window* w = find(label)) request_close(w);
  }

  void destroy_window(const std::string& label) override {
    Window* w = find(label);
    if (!w || w->destroyed) return;
    gtk_widget_destroy(w->window);
  }

  void pick_folder(const std::string& title, bool directory, bool multiple,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    // The dialog is attached to the first configured window, when there is one.
    GtkWindow* parent = windows_.empty() ? nullptr : GTK_WINDOW(windows_.front()->window);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    // Only local files can be chosen, so every returned entry is a file-system path.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto* cb = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* fn = static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data);
                       std::optional<std::vector<std::string>> result;
                       // Any other response, including cancel or closing the dialog, leaves result
                       // empty, meaning nothing was picked.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         std::vector<std::string> paths;
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         for (GSList* f = files; f; f = f->next) {
                           // gtk_file_chooser_get_filenames hands over newly allocated strings;
                           // each is copied, then freed along with the list.
                           paths.emplace_back(static_cast<char*>(f->data));
                           g_free(f->data);
                         }
                         g_slist_free(files);
                         result = std::move(paths);
                       }
                       // The dialog is destroyed before the callback runs, and the boxed callback
                       // is freed after its single call.
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*fn)(std::move(result));
                       delete fn;
                     }),
                     cb);
    gtk_widget_show_all(dialog);
  }

  void message_dialog(const std::string& title, const std::string& message,
                      std::function<void()> done) override {
    // The OK-only dialog ignores the boolean and just reports that it was dismissed.
    show_message(title, message, GTK_BUTTONS_OK, [done](bool) { done(); });
  }

  void confirm_dialog(const std::string& title, const std::string& message,
                      std::function<void(bool)> done) override {
    show_message(title, message, GTK_BUTTONS_OK_CANCEL, std::move(done));
  }

  bool open_external(const std::string& address, std::string& error) override {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &err)) {
      // Prefers GLib's message; the fallback covers a failure with no GError set.
      error = err ? err->message : "cannot open " + address;
      if (err) g_error_free(err);
      return false;
    }
    return true;
  }

 private:
  static void run_task(gpointer data, gpointer) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    delete fn;
  }

  Window* find(const std::string& label) {
    for (auto& w : windows_)
      if (w->label == label && !w->destroyed) return w.get();
    return nullptr;
  }

  void show_message(const std::string& title, const std::string& message, GtkButtonsType buttons,
                    std::function<void(bool)> done) {
    GtkWindow* parent = windows_.empty() ? nullptr : GTK_WINDOW(windows_.front()->window);
    // An OK-only dialog is informational and any other is a question. The message goes through
    // "%s" so percent signs in it show as text instead of acting as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                               buttons == GTK_BUTTONS_OK ? GTK_MESSAGE_INFO
                                                                         : GTK_MESSAGE_QUESTION,
                                               buttons, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* cb = new std::function<void(bool)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* fn = static_cast<std::function<void(bool)>*>(data);
                       // The dialog is destroyed first. Only OK counts as yes, so cancel, Escape
                       // or closing the dialog all give false.
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*fn)(response == GTK_RESPONSE_OK);
                       delete fn;
                     }),
                     cb);
    gtk_widget_show_all(dialog);
  }

  bool create_window(const WindowConfig& config, std::string& error) {
    auto w = std::make_unique<Window>();
    w->label = config.label;

    auto* ucm = webkit_user_content_manager_new();
    auto add_script = [ucm](const std::string& source) {
      // Scripts run in the top frame only and before the page's own scripts, so the core bridge
      // exists when page code starts. The core goes first, then plugin scripts in plugin order.
      auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                            nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    };
    add_script(script_core());
    for (const auto& plugin : app_->plugins()) {
      for (const auto& source : plugin.client_scripts) add_script(source);
    }
    // Registers the channel as a handler that can answer; each call a page posts to it is answered
    // through the reply object in on_message.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kChannel,
                                                                                  nullptr)) {
      error = "cannot register the message channel";
      return false;
    }

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                           "user-content-manager", ucm,
                                           "is-controlled-by-automation",
                                           options_.automation ? TRUE : FALSE, nullptr));
    // The view now holds the content manager, so dropping this reference leaves it alive for the
    // signal connection below.
    g_object_unref(ucm);
    // Each window gets its own context so on_message knows which window called; the closure's
    // destroy notify frees it.
    auto* ctx = new CallbackContext{this, w.get()};
    g_signal_connect_data(ucm, "script-message-with-reply-received::varnu",
                          G_CALLBACK(&GtkBackend::on_message), ctx,
                          [](gpointer data, GClosure*) { delete static_cast<CallbackContext*>(data); },
                          GConnectFlags(0));
    // Policy and load handlers receive the backend; the close handler receives the Window entry.
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), this);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    // window.close() or a WebDriver close: the view asks to go, the window goes with it.
    g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* win = static_cast<Window*>(data);
                       if (!win->destroyed) gtk_widget_destroy(win->window);
                     }),
                     w.get());

    auto* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The interface is flat 2D; GPU compositing costs over 100 MB in the web process.

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // Only the minimum size hint is set; the other GdkGeometry fields stay zero and are ignored.
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_deletable(win, config.closable);
    if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(win, config.focus);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(&GtkBackend::on_key), this);
    // on_delete receives the Window entry, so it reaches the backend through this data.
    g_object_set_data(G_OBJECT(w->window), "varnu-backend", this);

    std::string url = std::string(kOrigin) + "/";
    if (!config.url.empty() && config.url != "index.html") url += config.url;
    webkit_web_view_load_uri(w->view, url.c_str());
    // A hidden window still loads its page now.
    if (config.visible) {
      gtk_widget_show_all(w->window);
      if (config.focus) gtk_window_present(win);
    }
    windows_.push_back(std::move(w));
    return true;
  }

  struct CallbackContext {
    GtkBackend* self;
    Window* window;
  };

  static bool is_local(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    std::string u(uri);
    std::string origin = std::string(kOrigin) + "/";
    return u.rfind(origin, 0) == 0;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* cb = static_cast<CallbackContext*>(data);
    GtkBackend* self = cb->self;
    Window* window = cb->window;
    JSCContext* jsc = jsc_value_get_context(value);
    // The JS context and the reply get extra references so they stay alive until the answer is
    // returned, which may be long after this handler returns.
    g_object_ref(jsc);
    webkit_script_message_reply_ref(reply);
    auto responder = std::make_shared<Responder>([self, jsc, reply](bool ok, std::string payload) {
      // The payload is spliced in unchanged and must already be JSON text: a payload of 42 gives
      // {"ok":true,"value":42}, sent to the page as one string.
      std::string envelope = ok ? "{\"ok\":true,\"value\":" + payload + "}"
                                : "{\"ok\":false,\"error\":" + payload + "}";
      // The responder may run on a worker thread, so returning the answer and releasing both
      // references happen on the main thread.
      self->post_to_main([jsc, reply, envelope = std::move(envelope)] {
        JSCValue* answer = jsc_value_new_string(jsc, envelope.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(jsc);
      });
    });

    // Only pages of our own scheme may talk to the host.
    if (window->destroyed || !is_local(window->view)) {
      responder->reject("calls are accepted only from the application's own pages");
      return TRUE;
    }
    // The page must send its call as a JSON string, not as an object.
    if (!jsc_value_is_string(value)) {
      responder->reject("malformed call: expected a JSON text");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    // Parsing with exceptions disabled yields a discarded value on bad JSON instead of throwing.
    json message = json::parse(text, nullptr, false);
    g_free(text);
    if (message.is_discarded() || !message.is_object() || !message.contains("command") ||
        !message["command"].is_string()) {
      responder->reject("malformed call: expected {command, args}");
      return TRUE;
    }
    Invocation inv;
    inv.caller.window_label = window->label;
    // Set without a further check because the origin check above has already passed.
    inv.caller.local = true;
    inv.name = message["command"].get<std::string>();
    // A call without args gets an empty object.
    inv.args = message.value("args", json::object());
    inv.responder = responder;
    self->app_->handle_call(std::move(inv));
    // TRUE tells WebKit the answer will come through reply, possibly later.
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    if (uri) {
      std::string u(uri);
      auto host = u.find("://");
      auto slash = host == std::string::npos ? std::string::npos : u.find('/', host + 3);
      if (slash != std::string::npos) path = u.substr(slash);
    }
    const AssetTable* table = self->app_->context().assets;
    std::optional<AssetResponse> answer;
    if (table) answer = serve_asset(*table, path);
    // A missing table or a path with no matching entry fails the load as not found.
    if (!answer) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    // The body moves to the heap and is owned by the GBytes, whose free function deletes it once
    // the stream no longer needs it.
    auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The reason phrase is always "OK", whatever the status.
    webkit_uri_scheme_response_set_status(response, answer->status, "OK");
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    // Without explicit headers fetch() sees no Content-Type for custom schemes.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds its own references, so the local ones are dropped.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // Responses are left to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
    // Only this scheme and about:blank may load in the view.
    bool ours = uri.rfind(std::string(kScheme) + ":", 0) == 0 || uri == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
      // The window shows only our own pages; web, mail and phone links go to the system.
      webkit_policy_decision_ignore(decision);
      // Other schemes, such as file:, are ignored without being opened.
      if (!ours && (uri.rfind("http:", 0) == 0 || uri.rfind("https:", 0) == 0 ||
                    uri.rfind("mailto:", 0) == 0 || uri.rfind("tel:", 0) == 0)) {
        std::string error;
        // A failure to open is silent; the error is discarded.
        self->open_external(uri, error);
      }
      return TRUE;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // This runs on a committed load in any window, not only in a particular one.
    if (event == WEBKIT_LOAD_COMMITTED) self->app_->clear_listeners();
  }

  void request_close(Window* w) {
    if (w->destroyed) return;
    // Without a listener no page can decide, so the window is destroyed directly.
    if (app_->has_listener("window-close-requested")) {
      // The page decides: it destroys the window to let it go.
      app_->emit("window-close-requested", json{{"label", w->label}});
    } else {
      gtk_widget_destroy(w->window);
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto* self = static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(w->window), "varnu-backend"));
    self->request_close(w);
    // TRUE stops GTK's default destroy; request_close decides instead.
    return TRUE;
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    bool any_left = false;
    for (auto& w : self->windows_) {
      if (w->window == widget) {
        // The entry is kept but marked, and its view cleared, since the widget tree is being torn
        // down.
        w->destroyed = true;
        w->view = nullptr;
      }
      if (!w->destroyed) any_left = true;
    }
    // Destroying the last window ends the loop.
    if (!any_left) self->quit();
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    // Quit: ends the program at once, without a close request.
    if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
      self->quit();
      return TRUE;
    }
    return FALSE;
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    for (auto& w : self->windows_)
      if (!w->destroyed) return w->view;
    return nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "varnu");
    // The session reports the name "varnu" and version 0.1.0 to the automation client.
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_web_view), data);
  }

  RunOptions options_;
  App* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GThreadPool* pool_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend(const RunOptions& options) {
  // The interface is flat 2D: the DMA-BUF renderer's GPU buffers cost over 100 MB
  // across the processes for no visible gain. A value set by the user wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Returns null when GTK cannot start, for example with no display.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkBackend>(options);
}

}  // namespace varnu::shell
