// An App without a window system for host tests: main-thread work runs on one
// serial thread, tasks on their own threads, and events are recorded.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "shell.h"

namespace varnu::testing {

struct RecordedEvent {
  std::string event;
  shell::json payload;
};

struct CallResult {
  bool ok = false;
  shell::json value;   // the resolved value
  std::string error;   // the rejection text
};

class TestBackend : public shell::Backend {
 public:
  TestBackend();
  ~TestBackend() override;

  bool create_windows(shell::App&, std::string&) override { return true; }
  void run_loop() override {}
  void quit() override {}
  void post_to_main(std::function<void()> fn) override;
  void spawn_task(std::function<void()> fn) override;
  void evaluate_everywhere(const std::string& script) override;
  void close_window(const std::string& label) override;
  void destroy_window(const std::string& label) override;
  void pick_folder(const std::string& title, bool directory, bool multiple,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void message_dialog(const std::string& title, const std::string& message,
                      std::function<void()> done) override;
  void confirm_dialog(const std::string& title, const std::string& message,
                      std::function<void(bool)> done) override;
  bool open_external(const std::string& address, std::string& error) override;

  // What the dialogs answer and what they were asked.
  std::optional<std::vector<std::string>> folder_answer;
  bool confirm_answer = true;
  std::vector<std::string> dialog_log;
  std::vector<std::string> scripts;
  std::vector<std::string> closed, destroyed, opened;

  bool is_main_thread() const { return std::this_thread::get_id() == main_id_; }
  // Waits until every main-thread job posted so far has run.
  void drain();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread main_;
  std::thread::id main_id_;
  std::mutex tasks_mutex_;
  std::vector<std::thread> tasks_;
};

// Wraps an App over a TestBackend with event recording.
class TestApp {
 public:
  explicit TestApp(shell::Context context = {});
  ~TestApp();

  shell::App& app() { return *app_; }
  TestBackend& backend() { return *backend_; }

  // Calls a command or plugin operation as the page would (from window "main",
  // a local page) and waits for its answer.
  CallResult call(const std::string& name, const shell::json& args, int timeout_ms = 10000,
                  shell::Caller caller = {"main", true});

  // Events emitted so far (the App batches them to the main thread).
  std::vector<RecordedEvent> events();
  // Waits until pred(events) holds or the timeout passes; returns pred's last value.
  bool wait_events(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                   int timeout_ms = 10000);

 private:
  TestBackend* backend_;
  std::unique_ptr<shell::App> app_;
};

// An ACL that allows every plugin operation (for plugin tests that do not test the ACL).
std::shared_ptr<const shell::Acl> allow_all_acl();

}  // namespace varnu::testing
