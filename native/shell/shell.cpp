/*
 * Implements the shell's core. Responder answers each call at most once. App queues emitted events
 * and delivers them to every page in batched scripts on the main thread, keeps listener ids per
 * event, and routes "plugin:" calls through the ACL to registered plugins or to the built-in event
 * and window handlers; any other name goes to the dispatcher. Builder collects plugins, the
 * dispatcher and a setup hook. Its run method creates the backend and App, adds the path plugin
 * first, runs each plugin's setup and then the hook, creates the windows and enters the loop.
 */
#include "shell.h"

#include "backend.h"
#include "plugins/path_plugin.h"
#include "scripts.h"

namespace varnu::shell {

namespace {

// Payloads may carry text from child processes; never let a bad byte throw.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Caps the events per delivered script, e.g. 4500 pending events are sent as scripts of 2000, 2000
// and 500.
constexpr std::size_t kEventsPerScript = 2000;

}  // namespace

// ---- Responder ---------------------------------------------------------------

void Responder::resolve(const json& value) { answer(true, dump(value)); }

// The text is passed on verbatim, so it must already be valid JSON; the sql plugin's select relies
// on this.
void Responder::resolve_json_text(std::string json_text) { answer(true, std::move(json_text)); }

// The error text is encoded as a JSON string.
void Responder::reject(const std::string& error) { answer(false, dump(json(error))); }

bool Responder::answered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_;
}

// The sink is moved out under the lock, so only the first answer reaches it; later answers are
// dropped. It is called outside the lock.
void Responder::answer(bool ok, std::string payload) {
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answered_) return;
    answered_ = true;
    sink = std::move(sink_);
  }
  if (sink) sink(ok, std::move(payload));
}

// ---- App ---------------------------------------------------------------------

App::App(Context context, std::unique_ptr<Backend> backend)
    : context_(std::move(context)), backend_(std::move(backend)) {}

App::~App() = default;

void App::emit(const std::string& event, const json& payload) { emit_json_text(event, dump(payload)); }

// Only the first event since the last flush posts a flush; later ones join the pending batch.
void App::emit_json_text(const std::string& event, std::string json_text) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    pending_events_.emplace_back(event, std::move(json_text));
    if (!flush_scheduled_) {
      flush_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) backend_->post_to_main([this] { flush_events(); });
}

// The flag is cleared in the same lock as the swap, so an event emitted during delivery schedules
// a new flush.
void App::flush_events() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard<std::mutex> lock(events_mutex_);
    batch.swap(pending_events_);
    flush_scheduled_ = false;
  }
  for (std::size_t start = 0; start < batch.size(); start += kEventsPerScript) {
    std::size_t end = std::min(batch.size(), start + kEventsPerScript);
    // The guard lets pages without the host object ignore the delivery.
    std::string script = "window.__VARNU_HOST__&&window.__VARNU_HOST__.__deliver([";
    for (std::size_t i = start; i < end; ++i) {
      if (i != start) script += ',';
      script += '[';
      script += dump(json(batch[i].first));
      script += ',';
      // The payload is inserted unparsed, so emit_json_text callers must pass valid JSON text.
      script += batch[i].second;
      script += ']';
    }
    script += "]);";
    backend_->evaluate_everywhere(script);
  }
}

void App::run_on_main(std::function<void()> fn) { backend_->post_to_main(std::move(fn)); }

void App::spawn_task(std::function<void()> fn) { backend_->spawn_task(std::move(fn)); }

void App::close_window(const std::string& label) { backend_->close_window(label); }

void App::destroy_window(const std::string& label) { backend_->destroy_window(label); }

void App::quit() { backend_->quit(); }

// Ids come from one counter shared by all events, so they never repeat across events.
int App::add_listener(const std::string& event) {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  int id = next_listener_++;
  listeners_[event][id] = true;
  return id;
}

void App::remove_listener(const std::string& event, int id) {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  // Dropping the empty map lets has_listener turn false once the last listener of an event is
  // gone.
  if (it->second.empty()) listeners_.erase(it);
}

bool App::has_listener(const std::string& event) const {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  return listeners_.count(event) > 0;
}

void App::clear_listeners() {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  listeners_.clear();
}

void App::add_plugin(Plugin plugin) { plugins_.push_back(std::move(plugin)); }

namespace {

bool string_arg(const json& args, const char* key, std::string& out) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The shell's own plugins: event listening and the window's close and destroy.
bool handle_core(App& app, Invocation& inv, const std::string& plugin, const std::string& op) {
  if (plugin == "event") {
    std::string event;
    if (op == "listen") {
      if (!string_arg(inv.args, "event", event)) {
        inv.responder->reject("invalid args for plugin:event|listen: missing text key event");
        return true;
      }
      // The answer is the new listener id, which unlisten needs later.
      inv.responder->resolve(app.add_listener(event));
      return true;
    }
    if (op == "unlisten") {
      // find is only called on an object; for other arguments the iterator is end(), which fails
      // the check below.
      auto id = inv.args.is_object() ? inv.args.find("eventId") : inv.args.end();
      if (!string_arg(inv.args, "event", event) || id == inv.args.end() || !id->is_number_integer()) {
        inv.responder->reject("invalid args for plugin:event|unlisten: needs event and eventId");
        return true;
      }
      app.remove_listener(event, id->get<int>());
      inv.responder->resolve();
      return true;
    }
    if (op == "emit") {
      if (!string_arg(inv.args, "event", event)) {
        inv.responder->reject("invalid args for plugin:event|emit: missing text key event");
        return true;
      }
      // A missing payload is sent as null.
      app.emit(event, inv.args.value("payload", json()));
      inv.responder->resolve();
      return true;
    }
    return false;
  }
  if (plugin == "window") {
    // The caller's own window is the default; an explicit "label" must be text.
    std::string label = inv.caller.window_label;
    if (inv.args.is_object() && inv.args.contains("label")) {
      if (!string_arg(inv.args, "label", label)) {
        inv.responder->reject("invalid args for plugin:window|" + op + ": label must be text");
        return true;
      }
    }
    if (op == "close") {
      app.close_window(label);
      inv.responder->resolve();
      return true;
    }
    if (op == "destroy") {
      inv.responder->resolve();
      // Answer first: the page goes away with the window.
      app.run_on_main([&app, label] { app.destroy_window(label); });
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace

void App::handle_call(Invocation inv) {
  const std::string& name = inv.name;
  // e.g. "plugin:sql|load" gives plugin "sql" and op "load"; 7 is the length of "plugin:". Without
  // a bar the op is empty.
  if (name.rfind("plugin:", 0) == 0) {
    // The ACL is checked before any plugin is looked up, and a missing ACL refuses every plugin
    // call.
    if (!context_.acl || !context_.acl->allows(name, inv.caller)) {
      inv.responder->reject("Command " + name + " not allowed by ACL");
      return;
    }
    auto bar = name.find('|');
    std::string plugin = name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    std::string op = bar == std::string::npos ? "" : name.substr(bar + 1);
    // The first plugin with a matching name wins. Registered plugins are tried before the core
    // handlers, so a plugin named "event" would take those calls.
    for (auto& p : plugins_) {
      if (p.name == plugin && p.handle) {
        p.handle(*this, inv, op);
        return;
      }
    }
    if (handle_core(*this, inv, plugin, op)) return;
    inv.responder->reject(name + " is not implemented on this platform");
    return;
  }
  // Non-plugin commands go to the dispatcher, which returns false when it does not know the name.
  if (dispatcher_ && dispatcher_(*this, inv)) return;
  inv.responder->reject("command " + name + " not found");
}

// ---- Builder -----------------------------------------------------------------

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

Builder& Builder::setup(std::function<bool(App&, std::string&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

// App lives on this stack frame, and run_loop blocks, so App lasts until the loop ends.
bool Builder::run(Context context, const RunOptions& options, std::string& error) {
  auto backend = make_gtk_backend(options);
  if (!backend) {
    error = "the window system is not available";
    return false;
  }
  App app(std::move(context), std::move(backend));
  for (auto& manage : managers_) manage(app.state());
  app.set_dispatcher(dispatcher_);
  // Plugins are added in this order, so their setups below also run with the path plugin first.
  app.add_plugin(make_path_plugin());  // a core plugin, ahead of the registered ones
  for (auto& p : plugins_) app.add_plugin(p);
  for (auto& p : app.plugins()) {
    if (p.setup) p.setup(app);
  }
  // A failing hook stops the run before any window is created and leaves its reason in error.
  if (setup_ && !setup_(app, error)) return false;
  if (!app.backend().create_windows(app, error)) return false;
  app.backend().run_loop();
  return true;
}

const std::string& core_script() { return script_core(); }

}  // namespace varnu::shell
