/*
 * Lets the page run programs listed in the shell scope and open web, mail and phone addresses. An
 * execute call is checked against the scope's named programs, decoded by shell_decode_execute and
 * handed to the application's task runner. There resolve_program finds the file, and
 * run_to_completion spawns it with posix_spawn and collects its exit status and both outputs. The
 * scope entry alone decides the command, and also its arguments unless it accepts any.
 * shell_may_open filters open addresses before the backend opens them.
 */
#include "shell_plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "../backend.h"
#include "../paths.h"
#include "../scopes.h"
#include "../scripts.h"

extern char** environ;

namespace varnu::shell {

namespace {

// Each output is kept up to this size; the rest is read and dropped so the
// program never blocks on a full pipe.
constexpr std::size_t kMaxOutputBytes = 64u * 1024 * 1024;
// After the program ended, a grandchild holding the pipes open may delay the
// answer by this much at most.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);

std::string prefix(const std::string& op) { return "invalid args for plugin:shell|" + op + ": "; }

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Keeps the parent's environment minus the entries whose names the request sets, then appends the
// request's pairs. For example, PATH=/usr/bin with {PATH: /opt/bin} leaves only PATH=/opt/bin,
// placed at the end. An entry without '=' is compared by its whole text.
std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    std::string key = entry.substr(0, eq);
    bool overridden = false;
    for (const auto& [k, v] : extra) overridden = overridden || k == key;
    if (!overridden) out.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// The pointers point into v's strings, so v must stay alive and unchanged while they are used. The
// trailing null ends the list, as posix_spawn expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void execute(App& app, Invocation& inv, const NamedProgram& entry) {
  ExecuteRequest request;
  std::string error;
  if (!shell_decode_execute(inv.args, request, error)) {
    inv.responder->reject(error);
    return;
  }
  // A fixed list in the permission set is what runs, whatever was asked.
  std::vector<std::string> argv{entry.cmd};
  // any_args lets the page's arguments follow the command; without it, the entry's own list is
  // used and the page's arguments are dropped.
  const auto& args = entry.any_args ? request.args : entry.args;
  argv.insert(argv.end(), args.begin(), args.end());
  auto envp = build_env(request.env);
  std::string search_path;
  // The last PATH entry of the child's environment decides where a bare command name is looked up,
  // and that entry may come from the request.
  for (const auto& e : envp) {
    if (e.rfind("PATH=", 0) == 0) search_path = e.substr(5);
  }
  std::string home = home_dir();
  auto responder = inv.responder;
  app.spawn_task([entry, argv = std::move(argv), envp = std::move(envp), cwd = request.cwd, search_path, home,
                  responder]() mutable {
    std::string file = resolve_program(entry.cmd, home, search_path);
    if (file.empty()) {
      responder->reject("failed to start " + entry.name + ": program " + entry.cmd + " not found");
      return;
    }
    // argv[0] becomes the resolved file, replacing the bare command placed there above.
    argv[0] = file;
    ProcessResult result;
    std::string err;
    if (!run_to_completion(file, argv, envp, cwd, result, err)) {
      responder->reject("failed to start " + entry.name + ": " + err);
      return;
    }
    // code is set when the program exited and signal when a signal ended it; the other stays null.
    json answer = {{"code", result.code ? json(*result.code) : json(nullptr)},
                   {"signal", result.signal ? json(*result.signal) : json(nullptr)},
                   {"stdout", std::move(result.out)},
                   {"stderr", std::move(result.err)}};
    responder->resolve(answer);
  });
}

}  // namespace

bool shell_decode_program(const std::string& op, const json& args, std::string& program, std::string& error) {
  if (!args.is_object()) {
    error = prefix(op) + "the arguments must be an object";
    return false;
  }
  auto it = args.find("program");
  if (it == args.end() || !it->is_string()) {
    error = prefix(op) + "missing text key program";
    return false;
  }
  program = it->get<std::string>();
  return true;
}

bool shell_decode_execute(const json& args, ExecuteRequest& out, std::string& error) {
  out = ExecuteRequest{};
  if (!shell_decode_program("execute", args, out.program, error)) return false;
  auto a = args.find("args");
  if (a != args.end() && !a->is_null()) {
    if (!a->is_array()) {
      error = prefix("execute") + "args must be a list of texts";
      return false;
    }
    for (const auto& v : *a) {
      if (!v.is_string() || has_nul(v.get<std::string>())) {
        error = prefix("execute") + "args must be a list of texts without NUL characters";
        return false;
      }
      out.args.push_back(v.get<std::string>());
    }
  }
  auto o = args.find("options");
  if (o == args.end() || o->is_null()) return true;
  if (!o->is_object()) {
    error = prefix("execute") + "options must be an object";
    return false;
  }
  auto cwd = o->find("cwd");
  if (cwd != o->end() && !cwd->is_null()) {
    if (!cwd->is_string() || cwd->get<std::string>().empty() || has_nul(cwd->get<std::string>())) {
      error = prefix("execute") + "options.cwd must be a folder path";
      return false;
    }
    out.cwd = cwd->get<std::string>();
  }
  auto env = o->find("env");
  if (env != o->end() && !env->is_null()) {
    if (!env->is_object()) {
      error = prefix("execute") + "options.env must be an object of texts";
      return false;
    }
    for (const auto& [k, v] : env->items()) {
      if (k.empty() || k.find('=') != std::string::npos || has_nul(k) || !v.is_string() ||
          has_nul(v.get<std::string>())) {
        error = prefix("execute") + "options.env must map variable names to texts";
        return false;
      }
      out.env.emplace_back(k, v.get<std::string>());
    }
  }
  return true;
}

bool shell_may_open(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::string lower;
  for (char c : address.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
    std::string s(scheme);
    if (lower.compare(0, s.size(), s) == 0 && address.size() > s.size()) return true;
  }
  return false;
}

// $HOME/ names a file under the given absolute home, a command with any other slash is checked as
// given, and a bare name is looked up in search_path. Each case returns a path only for a regular
// file this process may execute, and the empty string otherwise.
std::string resolve_program(const std::string& cmd, const std::string& home, const std::string& search_path) {
  if (cmd.empty() || has_nul(cmd)) return {};
  if (cmd.rfind("$HOME/", 0) == 0) {
    if (home.empty() || home[0] != '/') return {};
    std::string file = home + cmd.substr(5);
    return is_executable_file(file) ? file : std::string();
  }
  if (cmd.find('/') != std::string::npos) return is_executable_file(cmd) ? cmd : std::string();
  std::size_t start = 0;
  // Using <= lets the text after the last colon, even an empty one, be tried. For "/usr/bin:/bin"
  // and ls the loop tries /usr/bin/ls and then /bin/ls. An empty search path gives one empty
  // entry, which is skipped.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    // Relative entries would make the program depend on the current folder.
    if (!dir.empty() && dir[0] == '/') {
      std::string file = dir + (dir.back() == '/' ? "" : "/") + cmd;
      if (is_executable_file(file)) return file;
    }
    start = end + 1;
  }
  return {};
}

bool run_to_completion(const std::string& file, const std::vector<std::string>& argv_in,
                       const std::vector<std::string>& envp_in, const std::optional<std::string>& cwd,
                       ProcessResult& result, std::string& error) {
  int out_pipe[2], err_pipe[2];
  // Both pipes are close-on-exec, so the child gets them only through the dup2 actions; the copies
  // that dup2 makes on 1 and 2 are not close-on-exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null as input, the pipes as output and error, and the requested folder if
  // any. Every descriptor from 3 up is closed. addchdir_np and addclosefrom_np are glibc
  // extensions.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child starts with no signals blocked and every signal at its default action, whatever this
  // process has set.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Local copies give c_strings writable storage that lasts through the posix_spawn call.
  std::vector<std::string> argv = argv_in, envp = envp_in;
  auto c_argv = c_strings(argv);
  auto c_envp = c_strings(envp);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, file.c_str(), &actions, &attr, c_argv.data(), c_envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The write ends were closed just before, so reads see end of file once the child and anything
  // it started close theirs. posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    error = std::strerror(rc);
    return false;
  }

  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool exited = false;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now();
  char buf[65536];
  // Reads until both pipes are closed. poll wakes at least every 200 ms, so the WNOHANG wait below
  // notices the exit. Once the child has exited, the loop goes on only until kDrainAfterExit has
  // passed.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int timeout = 200;
    if (exited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    int n = ::poll(fds, 2, timeout);
    // EINTR leaves n negative, so the reads are skipped and the loop polls again; any other error
    // ends reading.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of file or a read error closes that pipe and sets its entry to -1, which poll ignores.
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      // Bytes past kMaxOutputBytes are read and dropped: with 10 bytes of room left and 100 read,
      // 10 are kept.
      std::size_t room = kMaxOutputBytes - std::min(kMaxOutputBytes, sinks[i]->size());
      sinks[i]->append(buf, std::min(room, static_cast<std::size_t>(got)));
    }
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      deadline = std::chrono::steady_clock::now() + kDrainAfterExit;
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  // When reading ended before the exit was seen, this wait blocks until the child ends, and it
  // retries after signals.
  if (!exited) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return true;
}

Plugin make_shell_plugin() {
  Plugin p;
  p.name = "shell";
  p.client_scripts = {script_shell()};
  p.handle = [](App& app, Invocation& inv, const std::string& op) {
    // Both execute and spawn first need the program to be named in the scope for this op.
    if (op == "execute" || op == "spawn") {
      std::string program, error;
      if (!shell_decode_program(op, inv.args, program, error)) {
        inv.responder->reject(error);
        return;
      }
      const PluginScopes* scopes = scopes_of(app.context());
      std::optional<NamedProgram> entry;
      if (scopes) {
        // Only non-sidecar entries with the asked name count, and when several match, the last one
        // wins.
        for (auto& e : scopes->programs("plugin:shell|" + op)) {
          if (e.name == program && !e.sidecar) entry = e;
        }
      }
      if (!entry) {
        inv.responder->reject("program not allowed on the configured shell scope: " + program);
        return;
      }
      // spawn is refused only after the scope check, so an unlisted program gets the scope error
      // instead.
      if (op == "spawn") {
        inv.responder->reject("plugin:shell|spawn is not implemented on this platform");
        return;
      }
      execute(app, inv, *entry);
      return;
    }
    if (op == "open") {
      // An argument that is not an object is treated as a missing path.
      auto it = inv.args.is_object() ? inv.args.find("path") : inv.args.end();
      if (it == inv.args.end() || !it->is_string()) {
        inv.responder->reject(prefix(op) + "missing text key path");
        return;
      }
      std::string address = it->get<std::string>();
      if (!shell_may_open(address)) {
        inv.responder->reject("only web, mailto: and tel: addresses may be opened: " + address);
        return;
      }
      std::string error;
      if (!app.backend().open_external(address, error)) {
        inv.responder->reject("failed to open " + address + ": " + error);
        return;
      }
      inv.responder->resolve();
      return;
    }
    inv.responder->reject("plugin:shell|" + op + " is not implemented on this platform");
  };
  return p;
}

}  // namespace varnu::shell
