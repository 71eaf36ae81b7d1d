// The seam between the shell and a platform's window system and web engine.
// gtk_backend.cpp implements it with GTK 3 and WebKitGTK; a Cocoa/WKWebView
// backend would implement the same interface.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell.h"

namespace varnu::shell {

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the windows of the context and loads their pages. Main thread.
  virtual bool create_windows(App& app, std::string& error) = 0;
  // Runs the event loop until the program ends. Main thread.
  virtual void run_loop() = 0;
  virtual void quit() = 0;
  // Posts fn to the main thread; callable from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Runs fn on a worker thread of the task runtime.
  virtual void spawn_task(std::function<void()> fn) = 0;
  // Runs script in every web view. Main thread.
  virtual void evaluate_everywhere(const std::string& script) = 0;
  virtual void close_window(const std::string& label) = 0;
  virtual void destroy_window(const std::string& label) = 0;

  // Native dialogs. Main thread; each answers through its callback later.
  virtual void pick_folder(const std::string& title, bool directory, bool multiple,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void message_dialog(const std::string& title, const std::string& message,
                              std::function<void()> done) = 0;
  virtual void confirm_dialog(const std::string& title, const std::string& message,
                              std::function<void(bool)> done) = 0;
  // Opens an address with the system's handler.
  virtual bool open_external(const std::string& address, std::string& error) = 0;
};

std::unique_ptr<Backend> make_gtk_backend(const RunOptions& options);

}  // namespace varnu::shell
