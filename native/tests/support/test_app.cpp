/*
 * Runs an App in host tests with no window system. TestBackend keeps one worker thread that runs
 * posted main-thread jobs in order, starts each task on its own thread, records scripts, window
 * actions and dialog questions, and answers dialogs from preset fields. TestApp queues calls to
 * the App on that thread and blocks on a promise that the responder fulfils. Events are read back
 * by parsing the recorded delivery scripts on the main thread, after drain has let earlier jobs
 * finish.
 */
#include "test_app.h"

#include <chrono>
#include <future>

namespace varnu::testing {

TestBackend::TestBackend() {
  main_ = std::thread([this] { loop(); });
  main_id_ = main_.get_id();
}

TestBackend::~TestBackend() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The loop still runs every queued job before it exits, and the task threads are joined only
    // after that.
    stop_ = true;
  }
  cv_.notify_all();
  main_.join();
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  for (auto& t : tasks_) t.join();
}

void TestBackend::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // The loop returns only when stop is set and the queue is empty, so jobs posted before
      // shutdown still run.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job runs outside the lock, so it can post further jobs without deadlocking.
    fn();
  }
}

void TestBackend::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void TestBackend::drain() {
  std::promise<void> done;
  // The marker job is queued behind every earlier job, and the promise stays on this frame until
  // it is set.
  post_to_main([&done] { done.set_value(); });
  done.get_future().wait();
}

void TestBackend::spawn_task(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  tasks_.emplace_back(std::move(fn));
}

void TestBackend::evaluate_everywhere(const std::string& script) { scripts.push_back(script); }
void TestBackend::close_window(const std::string& label) { closed.push_back(label); }
void TestBackend::destroy_window(const std::string& label) { destroyed.push_back(label); }

void TestBackend::pick_folder(const std::string& title, bool, bool,
                              std::function<void(std::optional<std::vector<std::string>>)> done) {
  dialog_log.push_back("open:" + title);
  done(folder_answer);
}

void TestBackend::message_dialog(const std::string& title, const std::string& message,
                                 std::function<void()> done) {
  dialog_log.push_back("message:" + title + ":" + message);
  done();
}

void TestBackend::confirm_dialog(const std::string& title, const std::string& message,
                                 std::function<void(bool)> done) {
  dialog_log.push_back("confirm:" + title + ":" + message);
  done(confirm_answer);
}

bool TestBackend::open_external(const std::string& address, std::string&) {
  opened.push_back(address);
  return true;
}

namespace {

// Reads the [[event, payload], ...] batches back out of the delivered scripts.
std::vector<RecordedEvent> parse_scripts(const std::vector<std::string>& scripts) {
  std::vector<RecordedEvent> out;
  for (const auto& s : scripts) {
    auto open = s.find("__deliver(");
    if (open == std::string::npos) continue;
    // The offset of 10 skips "__deliver(". For example, "__deliver([[\"a\",1]]);" yields the text
    // between "(" and the last ");".
    auto start = open + 10;
    auto end = s.rfind(");");
    // Parsing without exceptions turns bad text into a discarded value, which the array check then
    // skips.
    auto batch = shell::json::parse(s.substr(start, end - start), nullptr, false);
    if (!batch.is_array()) continue;
    for (auto& e : batch) out.push_back({e[0].get<std::string>(), e[1]});
  }
  return out;
}

}  // namespace

TestApp::TestApp(shell::Context context) {
  auto backend = std::make_unique<TestBackend>();
  // The raw pointer is kept before ownership moves into the App. It stays valid while app_ lives.
  backend_ = backend.get();
  app_ = std::make_unique<shell::App>(std::move(context), std::move(backend));
}

TestApp::~TestApp() {
  // Pending main-thread jobs that reach into app_ must finish before it is destroyed.
  backend_->drain();
  app_.reset();
}

CallResult TestApp::call(const std::string& name, const shell::json& args, int timeout_ms,
                         shell::Caller caller) {
  auto promise = std::make_shared<std::promise<CallResult>>();
  auto future = promise->get_future();
  shell::Invocation inv;
  inv.caller = caller;
  inv.name = name;
  inv.args = args;
  // The responder owns a share of the promise, so an answer that arrives after a timeout still has
  // a target. A rejection uses the parsed string, or else the raw payload.
  inv.responder = std::make_shared<shell::Responder>([promise](bool ok, std::string payload) {
    CallResult r;
    r.ok = ok;
    auto v = shell::json::parse(payload, nullptr, false);
    if (ok) {
      r.value = v;
    } else {
      r.error = v.is_string() ? v.get<std::string>() : payload;
    }
    promise->set_value(std::move(r));
  });
  backend_->post_to_main([this, inv = std::move(inv)]() mutable { app_->handle_call(std::move(inv)); });
  if (future.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
    CallResult r;
    r.error = "test timeout: no answer to " + name;
    return r;
  }
  return future.get();
}

std::vector<RecordedEvent> TestApp::events() {
  backend_->drain();
  std::promise<std::vector<std::string>> p;
  // The scripts are copied on the main thread, where evaluate_everywhere appends them.
  backend_->post_to_main([&] { p.set_value(backend_->scripts); });
  return parse_scripts(p.get_future().get());
}

bool TestApp::wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                          int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred(events())) return true;
    // Once the deadline passes, the predicate is checked one last time before returning false.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::shared_ptr<const shell::Acl> allow_all_acl() {
  struct AllowAll : shell::Acl {
    bool allows(const std::string&, const shell::Caller&) const override { return true; }
  };
  return std::make_shared<AllowAll>();
}

}  // namespace varnu::testing
