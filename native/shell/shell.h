// The desktop shell: one window with a web view, the call and event bridge,
// plugins, shared state and the permission hooks. Backend-neutral; the GTK
// backend lives in gtk_backend.cpp behind the Backend seam (backend.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.h"

namespace varnu::shell {

using json = nlohmann::json;

class App;

// Answers one call of the page exactly once, from any thread.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string payload)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  void resolve(const json& value = nullptr);
  // Answers with a value already written as JSON text (keeps key order; the
  // caller vouches that the text is valid JSON).
  void resolve_json_text(std::string json_text);
  void reject(const std::string& error);
  bool answered() const;

 private:
  void answer(bool ok, std::string payload);
  mutable std::mutex mutex_;
  Sink sink_;
  bool answered_ = false;
};
using ResponderPtr = std::shared_ptr<Responder>;

// Who made a call: the window label and whether the page is one of ours.
struct Caller {
  std::string window_label;
  bool local = false;
};

// One call of the page: a host command or "plugin:<plugin>|<operation>".
struct Invocation {
  Caller caller;
  std::string name;
  json args = json::object();
  ResponderPtr responder;
};

// Typed registry of shared state: one value per type, looked up by type.
class StateRegistry {
 public:
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// The permission set as the bridge sees it (config/ holds the data).
class Acl {
 public:
  virtual ~Acl() = default;
  // Whether the operation "plugin:<plugin>|<op>" may be called by this caller.
  virtual bool allows(const std::string& operation, const Caller& caller) const = 0;
};

// Identity and window settings compiled into the executable.
struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string authors;
};

struct WindowConfig {
  std::string label;
  std::string url;  // entry page among the assets
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, center = true;
};

// Everything built once at start-up on the context thread.
struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::shared_ptr<const Acl> acl;
  const AssetTable* assets = nullptr;
  std::vector<std::string> script_hashes;  // CSP source form of the injected scripts
};

struct Plugin {
  std::string name;  // "sql", "fs", ...
  std::vector<std::string> client_scripts;
  // Called on the main thread for "plugin:<name>|<operation>" after the ACL check.
  // Must answer inv.responder, now or later (from any thread).
  std::function<void(App& app, Invocation& inv, const std::string& operation)> handle;
  // Called once when the shell is built, before the window exists.
  std::function<void(App& app)> setup;
};

// Handles the host's own commands. Returns false for an unknown name.
using CommandDispatcher = std::function<bool(App& app, Invocation& inv)>;

class Backend;

// The running shell, handed to plugins and commands.
class App {
 public:
  App(Context context, std::unique_ptr<Backend> backend);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  StateRegistry& state() { return state_; }

  // Send an event to every web view; callable from any thread. Events are
  // delivered in the order they were emitted.
  void emit(const std::string& event, const json& payload);
  // The same with a payload already written as JSON text (keeps key order; the
  // caller vouches that the text is valid JSON).
  void emit_json_text(const std::string& event, std::string json_text);
  // Run fn on the main thread (later, in order); callable from any thread.
  void run_on_main(std::function<void()> fn);
  // Run fn on a worker of the task runtime.
  void spawn_task(std::function<void()> fn);

  // Window operations (main thread).
  void close_window(const std::string& label);    // close request
  void destroy_window(const std::string& label);  // goes without asking
  void quit();

  // Event listeners registered by the pages (plugin:event|listen).
  int add_listener(const std::string& event);
  void remove_listener(const std::string& event, int id);
  bool has_listener(const std::string& event) const;
  // A page that goes away takes its listeners with it.
  void clear_listeners();

  Backend& backend() { return *backend_; }

  // Entry point of every call coming from a page (main thread).
  void handle_call(Invocation inv);

  void set_dispatcher(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
  void add_plugin(Plugin plugin);
  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  void flush_events();

  Context context_;
  std::unique_ptr<Backend> backend_;
  StateRegistry state_;
  CommandDispatcher dispatcher_;
  std::vector<Plugin> plugins_;

  std::mutex events_mutex_;
  std::vector<std::pair<std::string, std::string>> pending_events_;  // payloads as JSON text
  bool flush_scheduled_ = false;

  mutable std::mutex listeners_mutex_;
  std::map<std::string, std::map<int, bool>> listeners_;
  int next_listener_ = 1;
};

struct RunOptions {
  bool automation = false;  // allow WebDriver to drive the window (tests only)
};

// Assembles the shell before it runs.
class Builder {
 public:
  Builder& plugin(Plugin plugin);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    managers_.push_back([value](StateRegistry& s) { s.manage<T>(value); });
    return *this;
  }
  Builder& invoke_handler(CommandDispatcher dispatcher);
  Builder& setup(std::function<bool(App&, std::string& error)> hook);
  // Builds the shell from the context and runs the event loop until the program
  // ends. Returns false with error set when the shell cannot be built.
  bool run(Context context, const RunOptions& options, std::string& error);

 private:
  std::vector<Plugin> plugins_;
  std::vector<std::function<void(StateRegistry&)>> managers_;
  CommandDispatcher dispatcher_;
  std::function<bool(App&, std::string&)> setup_;
};

// The injected core client script (defines window.__VARNU_HOST__).
const std::string& core_script();

}  // namespace varnu::shell
