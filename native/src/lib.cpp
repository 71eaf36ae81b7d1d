/*
 * Wires the host together. It builds the generated application context on a thread with an 8 MiB
 * stack, assembles a shell Builder with the four host plugins, a ClaudeProcesses registry and the
 * command dispatcher, and runs it. dispatch_command accepts its three host commands only from
 * local pages, checks their arguments, and hands them to the Claude bridge or to
 * grant_folder_access; a bad argument is rejected with text naming the key and the command. run
 * ends the process with _Exit instead of returning.
 */
#include "lib.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "../../config/app_config.h"
#include "../shell/fs_scope.h"
#include "../shell/plugins/dialog_plugin.h"
#include "../shell/plugins/fs_plugin.h"
#include "../shell/plugins/shell_plugin.h"
#include "../shell/plugins/sql_plugin.h"
#include "claude_cli.h"

namespace varnu {

namespace {

// 8388608 is 8 × 1024 × 1024.
constexpr std::size_t kContextStack = 8388608;  // 8 MiB

// Carries the builder in and the context or the failure text out. It lives on the caller's stack,
// which stays valid because the caller joins the thread before reading it.
struct ContextJob {
  const std::function<shell::Context()>* build;
  std::optional<shell::Context> context;
  std::string error;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Exceptions are caught because one escaping the thread function would end the process; the text
  // goes back through job->error.
  try {
    job->context = (*job->build)();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

std::string invalid_args(const char* key, const char* command, const std::string& why) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + why;
}

// Reads the text argument key of command; on failure rejects and returns false.
bool text_arg(const shell::Invocation& inv, const char* command, const char* key, std::string& out) {
  if (!inv.args.is_object()) {
    inv.responder->reject(invalid_args(key, command,
                                       std::string("expected an object of named arguments, found ") +
                                           inv.args.type_name()));
    return false;
  }
  auto it = inv.args.find(key);
  if (it == inv.args.end()) {
    inv.responder->reject(invalid_args(key, command, std::string("missing required key ") + key));
    return false;
  }
  if (!it->is_string()) {
    inv.responder->reject(
        invalid_args(key, command, std::string("invalid type: ") + it->type_name() + ", expected a string"));
    return false;
  }
  out = it->get<std::string>();
  return true;
}

}  // namespace

shell::Context build_context_on_thread(const std::function<shell::Context()>& build) {
  ContextJob job{&build, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  // Creates the thread only after the attribute set and the stack size have been set up; any
  // failure among the three is fatal, with status 101.
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextStack) == 0 &&
                 pthread_create(&thread, &attr, &build_context_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::fprintf(stderr, "fatal: unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  // An empty context means the build threw; its text is printed and the process exits with 101.
  if (!job.context) {
    std::fprintf(stderr, "failed to create the generated application context: %s\n", job.error.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

std::vector<shell::Plugin> host_plugins() {
  return {shell::make_shell_plugin(), shell::make_dialog_plugin(), shell::make_fs_plugin(),
          shell::make_sql_plugin()};
}

void grant_folder_access(shell::App& app, const std::string& path, shell::ResponderPtr responder) {
  struct stat st;
  // A relative path would be taken against the host's own working folder.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    responder->reject("Invalid directory path");
    return;
  }
  auto scope = app.state().get<shell::FsScope>();
  if (!scope) {
    responder->reject("the file scope is not available");
    return;
  }
  // Through a symbolic link the folder is its target: grant it under both names.
  std::vector<std::string> names{path};
  // realpath allocates its result, hence the free. If it fails, only the given name is granted.
  // Example: a link /home/u/p pointing to /data/p grants both names.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    if (path != real) names.emplace_back(real);
    std::free(real);
  }
  // Names are granted one at a time, so if the second is refused the first stays granted.
  for (const auto& name : names) {
    std::string error;
    if (!scope->allow_directory(name, true, error)) {
      responder->reject(error.empty() ? "the file scope refused " + name : error);
      return;
    }
  }
  responder->resolve(nullptr);
}

// Returns false only for names outside its three; every known name is answered here, either by a
// rejection or by the command itself.
bool dispatch_command(shell::App& app, shell::Invocation& inv) {
  const std::string& name = inv.name;
  bool known = name == "spawn_claude_cli" || name == "kill_claude_cli" || name == "grant_folder_access";
  if (!known) return false;
  // Backends refuse foreign pages already; this keeps the rule if one does not.
  if (!inv.caller.local) {
    inv.responder->reject("calls are accepted only from the application's own pages");
    return true;
  }
  if (name == "spawn_claude_cli") {
    const char* cmd = "spawn_claude_cli";
    if (!inv.args.is_object()) {
      inv.responder->reject(invalid_args("payload", cmd,
                                         std::string("expected an object of named arguments, found ") +
                                             inv.args.type_name()));
      return true;
    }
    // The spawn record sits under "payload", as in {"payload": {"session_id": ..., "args": [...],
    // "cwd": ...}}.
    auto it = inv.args.find("payload");
    if (it == inv.args.end()) {
      inv.responder->reject(invalid_args("payload", cmd, "missing required key payload"));
      return true;
    }
    SpawnArgs args;
    std::string error;
    if (!decode_spawn_args(*it, args, error)) {
      inv.responder->reject(invalid_args("payload", cmd, error));
      return true;
    }
    spawn_claude_cli(app, std::move(args), inv.responder);
    return true;
  }
  if (name == "kill_claude_cli") {
    std::string session_id;
    // This command's key is "sessionId", unlike the payload field session_id.
    if (text_arg(inv, "kill_claude_cli", "sessionId", session_id)) {
      kill_claude_cli(app, session_id, inv.responder);
    }
    return true;
  }
  // Any remaining known name is grant_folder_access.
  std::string path;
  if (text_arg(inv, "grant_folder_access", "path", path)) grant_folder_access(app, path, inv.responder);
  return true;
}

shell::Builder make_host_builder() {
  shell::Builder builder;
  for (auto& p : host_plugins()) builder.plugin(std::move(p));
  // Registered with default settings, so the candidates and the sink fall back to their defaults
  // in claude_cli.cpp.
  builder.manage(std::make_shared<ClaudeProcesses>());
  builder.invoke_handler(&dispatch_command);
  builder.setup([](shell::App&, std::string&) { return true; });
  return builder;
}

int run(int argc, char** argv) {
  shell::RunOptions options;
  // Only --automation is recognised; any other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  shell::Builder builder = make_host_builder();
  shell::Context context = build_context_on_thread(&build_application_context);
  std::string error;
  if (!builder.run(std::move(context), options, error)) {
    std::fprintf(stderr, "fatal: an error occurred while running the application: %s\n", error.c_str());
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors, so output buffers are flushed by hand
    // just before it.
    std::_Exit(101);
  }
  // Relay threads of runs still under way may outlive the loop: end without
  // running destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace varnu
