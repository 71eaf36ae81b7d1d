/*
 * Starts the claude tool as one child process per session and relays its output as stream events.
 * spawn_claude picks the first candidate that answers --version and spawns it with its standard
 * output and error on pipes. It records the pid and a fresh run number in the shared
 * ClaudeProcesses registry under the session id, then starts three detached threads: two readers
 * that send each line as a "stdout" or "stderr" event, and a watcher that polls for the exit,
 * waits briefly for both readers through a shared semaphore and sends "exit". The run number lets
 * the watcher and kill_claude tell a run from a later one under the same id.
 */
#include "claude_cli.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <string_view>
#include <thread>

// Passed to posix_spawnp so each child gets the host's whole environment.
extern char** environ;

namespace varnu {

using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// Turns an errno value into its system text, or "error N" when no text comes back.
std::string os_error(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : "error " + std::to_string(err);
}

// Checks strict UTF-8 in one pass. Lead bytes C0, C1 and F5 to FF are refused. The second byte's
// range is narrowed to rule out overlong forms, surrogates and code points above U+10FFFF, and
// later bytes need only the 10xxxxxx pattern. Example: E0 9F BF is refused because 9F is below the
// A0 floor set for E0.
bool valid_utf8(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;        // overlong
      if (c == 0xED) hi = 0x9F;        // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;        // overlong
      if (c == 0xF4) hi = 0x8F;        // above U+10FFFF
    } else {
      return false;
    }
    // end - p counts the lead byte too, so a sequence needs extra + 1 bytes. With 2 bytes left and
    // extra 2, the truncated tail is refused.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

// The relay threads of a run signal their end here; the exit watcher waits on it.
using ReadersDone = std::counting_semaphore<2>;

// eof when the pipe reached end of file, failed on a read error other than EINTR, stopped when
// on_line asked to stop.
enum class ReadEnd { eof, failed, stopped };

constexpr std::size_t kReadBlock = 8192;

// Reads fd in 8 KiB blocks and hands every line to on_line(valid, text), the line
// end already removed. on_line returns false to stop reading. err is set for a
// failed read.
template <typename OnLine>
ReadEnd read_lines(int fd, OnLine&& on_line, int& err) {
  std::unique_ptr<char[]> buf(new char[kReadBlock]);
  std::string pending;  // a line gathered across reads
  // Validation sees the line with its line feed still on; both line-end bytes are ASCII, so they
  // do not change the result. Only one trailing carriage return is removed, so "a\r\r\n" arrives
  // as "a\r".
  auto deliver = [&](std::string_view line, bool had_line_feed) {
    bool ok = valid_utf8(line);
    if (had_line_feed) {
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return on_line(ok, line);
  };
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kReadBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return ReadEnd::failed;
    }
    if (n == 0) break;
    const char* p = buf.get();
    const char* end = p + n;
    while (p < end) {
      auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!lf) {
        pending.append(p, end);
        break;
      }
      bool go;
      // A line lying wholly inside this block is handed over as a view of the buffer without
      // copying; only a line split across reads is gathered in pending.
      if (pending.empty()) {
        go = deliver(std::string_view(p, static_cast<std::size_t>(lf + 1 - p)), true);
      } else {
        pending.append(p, lf + 1);
        go = deliver(pending, true);
        pending.clear();
      }
      if (!go) return ReadEnd::stopped;
      p = lf + 1;
    }
  }
  // A last line with no line feed is still delivered at end of file, with its text kept whole.
  if (!pending.empty() && !deliver(pending, false)) return ReadEnd::stopped;
  return ReadEnd::eof;
}

// exit_code is passed only by the watcher's exit event. Everything is caught because an exception
// escaping a detached thread's function would call std::terminate.
void send(const StreamSink& sink, const std::string& session_id, const char* type, std::string data,
          std::optional<std::int32_t> exit_code = std::nullopt) {
  try {
    sink(ClaudeStreamPayload{session_id, type, std::move(data), exit_code});
  } catch (...) {
    // A failed send is ignored; the thread goes on.
  }
}

// Relays standard output line by line. The first line that is not valid UTF-8 stops the reading,
// and an error event says why. The read end belongs to this thread and is closed here.
void read_stdout_lines(int fd, StreamSink sink, std::string session_id,
                       std::shared_ptr<ReadersDone> done) {
  int err = 0;
  bool bad_text = false;
  ReadEnd end = read_lines(
      fd,
      [&](bool valid, std::string_view line) {
        if (!valid) {
          bad_text = true;
          return false;
        }
        send(sink, session_id, "stdout", std::string(line));
        return true;
      },
      err);
  if (end == ReadEnd::failed) {
    send(sink, session_id, "error", "Read error: " + os_error(err));
  } else if (bad_text) {
    send(sink, session_id, "error", "Read error: stream did not contain valid UTF-8");
  }
  // Closing makes the process's further writes to its standard output fail.
  ::close(fd);
  // Released only after any error event is sent, so a watcher that gets both releases sends exit
  // after it.
  done->release();
}

// Relays standard error. Invalid lines are dropped without stopping, and a read failure ends the
// reading without any event.
void read_stderr_lines(int fd, StreamSink sink, std::string session_id,
                       std::shared_ptr<ReadersDone> done) {
  int err = 0;
  // A failed read ends the reader rather than spinning on it.
  read_lines(
      fd,
      [&](bool valid, std::string_view line) {
        if (valid) send(sink, session_id, "stderr", std::string(line));
        return true;
      },
      err);
  ::close(fd);
  done->release();
}

// Blocks until pid is collected, retrying on EINTR; the status is dropped.
void reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Polls the child with WNOHANG every 100 ms under the registry lock, so collecting it and
// recording wait_status happen as one step against kill_claude's check. kill_claude then sees
// wait_status and does not signal a pid that may already be reused.
void watch_exit(std::shared_ptr<ClaudeProcesses> registry, StreamSink sink, std::string session_id,
                std::uint64_t run, pid_t pid, std::shared_ptr<ReadersDone> done) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int status = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(registry->mutex);
    auto it = registry->processes.find(session_id);
    if (it == registry->processes.end() || it->second.run != run) {
      lock.unlock();
      // Stopped (or replaced) before its end was seen: it was sent SIGKILL and
      // nobody has collected it yet, so collect it here to leave no zombie.
      reap(pid);
      return;
    }
    if (!it->second.wait_status) {
      int st = 0;
      pid_t r = ::waitpid(pid, &st, WNOHANG);
      if (r == 0 || (r < 0 && errno == EINTR)) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // On a wait failure the entry is dropped and no exit event follows.
      if (r < 0) {
        send(sink, session_id, "error", "Wait error: " + os_error(errno));
        registry->processes.erase(it);
        return;
      }
      it->second.wait_status = st;
    }
    status = *it->second.wait_status;
    break;
  }
  // Let both readers relay their last lines first, but only for a while: a
  // grandchild that inherited the pipes may keep them open long after.
  auto deadline = Clock::now() + registry->settings.reader_bound;
  for (int i = 0; i < 2; ++i) {
    if (!done->try_acquire_until(deadline)) break;
  }
  std::optional<std::int32_t> code;
  // A process ended by a signal has no exit status, so exit_code goes out as null.
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  send(sink, session_id, "exit", "", code);
  // The entry is erased only if it still holds this run; a spawn under the same id in the meantime
  // keeps its entry.
  std::lock_guard<std::mutex> lock(registry->mutex);
  auto it = registry->processes.find(session_id);
  if (it != registry->processes.end() && it->second.run == run) registry->processes.erase(it);
}

// c_str() would cut a string at an embedded NUL, so such strings are refused before spawning.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Owns the file actions and attributes for one posix_spawnp call and destroys both when it leaves
// scope.
struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Default signal handling and an empty mask in the child, whatever the
    // host ignores or blocks (a closed pipe must be able to stop it).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // Only the three standard streams reach the child.
  void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }
};

// Builds the null-terminated argv with the program first. Example: "claude" with ["-p","hi"] gives
// {"claude","-p","hi",nullptr}. The pointers refer to the strings passed in, so those must outlive
// the spawn.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs candidate --version without input, output discarded; true for status 0.
bool answers_version(const std::string& candidate, std::chrono::milliseconds bound) {
  SpawnAttrs sa;
  // Standard input and output are opened on /dev/null, and standard error is duplicated onto the
  // same.
  posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, 1, 2);
  sa.close_the_rest();
  std::vector<std::string> args{"--version"};
  auto argv = argv_of(candidate, args);
  pid_t pid;
  // posix_spawnp searches the path for a name without a slash, such as "claude". A failed spawn
  // just passes the candidate over.
  if (posix_spawnp(&pid, candidate.c_str(), &sa.actions, &sa.attr, argv.data(), environ) != 0) {
    return false;
  }
  auto deadline = Clock::now() + bound;
  // The pause doubles while it is under 20 ms: 0.5, 1, 2, 4, 8, 16 and then 32 ms, where it stays.
  auto pause = std::chrono::microseconds(500);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      reap(pid);
      return false;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// ---- arguments and payload -------------------------------------------------------

bool decode_spawn_args(const json& value, SpawnArgs& out, std::string& error) {
  // The three fields are located first, by position or by key, so both forms share the type checks
  // below. Example: ["s1", ["-p"], "/tmp"] and
  // {"session_id":"s1","args":["-p"],"cwd":"/tmp","x":1} decode alike.
  const json *id, *args, *cwd;
  if (value.is_array()) {
    if (value.size() != 3) {
      error = "invalid length " + std::to_string(value.size()) +
              ", expected an array of 3 values (session_id, args, cwd)";
      return false;
    }
    id = &value[0];
    args = &value[1];
    cwd = &value[2];
  } else if (value.is_object()) {
    for (const char* key : {"session_id", "args", "cwd"}) {
      if (!value.contains(key)) {
        error = std::string("missing field `") + key + "`";
        return false;
      }
    }
    id = &value["session_id"];
    args = &value["args"];
    cwd = &value["cwd"];
  } else {
    error = std::string("invalid type: ") + value.type_name() +
            ", expected an object {session_id, args, cwd} or an array of 3 values";
    return false;
  }
  if (!id->is_string()) {
    error = std::string("invalid type for `session_id`: ") + id->type_name() + ", expected a string";
    return false;
  }
  if (!args->is_array()) {
    error = std::string("invalid type for `args`: ") + args->type_name() + ", expected a list of strings";
    return false;
  }
  // Each element is checked so the error can name its index. Example: ["-p", 3] fails at
  // `args`[1].
  for (std::size_t i = 0; i < args->size(); ++i) {
    if (!(*args)[i].is_string()) {
      error = "invalid type for `args`[" + std::to_string(i) + "]: " + (*args)[i].type_name() +
              ", expected a string";
      return false;
    }
  }
  if (!cwd->is_string()) {
    error = std::string("invalid type for `cwd`: ") + cwd->type_name() + ", expected a string";
    return false;
  }
  out.session_id = id->get<std::string>();
  out.args = args->get<std::vector<std::string>>();
  out.cwd = cwd->get<std::string>();
  return true;
}

// ordered_json keeps insertion order, so the keys serialise as session_id, event_type, data,
// exit_code.
ordered_json to_json(const ClaudeStreamPayload& p) {
  ordered_json j;
  j["session_id"] = p.session_id;
  j["event_type"] = p.event_type;
  j["data"] = p.data;
  j["exit_code"] = p.exit_code ? ordered_json(*p.exit_code) : ordered_json(nullptr);
  return j;
}

bool emit_stream_event(shell::App& app, const ClaudeStreamPayload& payload, const char* event) {
  // Any other event name is refused, so this path emits only the stream event.
  if (std::strcmp(event, kClaudeStreamEvent) != 0) return false;
  // The replace handler substitutes U+FFFD for bytes that are not UTF-8 instead of throwing. The
  // text goes out through emit_json_text, so the key order survives.
  app.emit_json_text(event, to_json(payload).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  return true;
}

// ---- lookup ----------------------------------------------------------------------

std::vector<std::string> default_claude_candidates() {
  const char* home = std::getenv("HOME");
  std::string h = home ? home : "";
  // An unset HOME, or one that is not valid UTF-8, becomes empty, which leaves the last candidate
  // as "/.local/bin/claude".
  if (!valid_utf8(h)) h.clear();
  return {"claude", "/usr/local/bin/claude", "/opt/homebrew/bin/claude", h + "/.local/bin/claude"};
}

std::optional<std::string> find_claude_executable(const std::vector<std::string>& candidates,
                                                  std::chrono::milliseconds version_bound) {
  // Candidates are tried in order, and each one costs a full --version run of up to version_bound.
  // Empty names and names holding a NUL are skipped.
  for (const auto& c : candidates) {
    if (c.empty() || has_nul(c)) continue;
    if (answers_version(c, version_bound)) return c;
  }
  return std::nullopt;
}

// ---- spawn and kill ----------------------------------------------------------------

std::optional<std::string> spawn_claude(const std::shared_ptr<ClaudeProcesses>& registry,
                                        const SpawnArgs& args, StreamSink sink) {
  const BridgeSettings& settings = registry->settings;
  // Settings may supply the candidates, otherwise the defaults apply. The lookup runs again on
  // every spawn.
  auto candidates = settings.candidates ? settings.candidates() : default_claude_candidates();
  auto program = find_claude_executable(candidates, settings.version_bound);
  if (!program) return std::string(kClaudeNotFound);

  if (has_nul(args.cwd)) return std::string("Failed to spawn claude: the working folder contains a NUL byte");
  for (auto& a : args.args) {
    if (has_nul(a)) return std::string("Failed to spawn claude: an argument contains a NUL byte");
  }

  int out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of other children. In this child, dup2 places the write
  // ends on descriptors 1 and 2, where they stay open across exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return "Failed to spawn claude: " + os_error(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return "Failed to spawn claude: " + os_error(e);
  }
  pid_t pid = -1;
  int rc;
  {
    SpawnAttrs sa;
    posix_spawn_file_actions_adddup2(&sa.actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&sa.actions, err[1], 2);
    // closefrom comes after the dup2 actions, which copy pipe ends numbered 3 or above before they
    // are closed. The child's standard input is inherited from the host.
    sa.close_the_rest();
    // The folder change happens in the child before exec, so a missing cwd makes the spawn fail
    // with that error.
    posix_spawn_file_actions_addchdir_np(&sa.actions, args.cwd.c_str());
    auto argv = argv_of(*program, args.args);
    rc = posix_spawnp(&pid, program->c_str(), &sa.actions, &sa.attr, argv.data(), environ);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The host's write ends are already closed at this point, so the readers see end of file once
  // the child and its descendants close theirs.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return "Failed to spawn claude: " + os_error(rc);
  }

  std::uint64_t run;
  {
    std::lock_guard<std::mutex> lock(registry->mutex);
    // Drawn under the same lock as the registration, so each run under an id has a larger number
    // than the one before.
    run = registry->next_run();
    auto& slot = registry->processes[args.session_id];
    // A reused id: the older process loses its entry, so stop it rather than
    // leave it running beyond reach; its watcher collects it.
    if (slot.pid > 0 && !slot.wait_status) ::kill(slot.pid, SIGKILL);
    slot = ProcessHandle{pid, run, std::nullopt};
  }

  // Starts at 0; each reader releases once and the watcher acquires twice.
  auto done = std::make_shared<ReadersDone>(0);
  int started = 0;
  try {
    // started counts which read ends now belong to a thread, so the cleanup closes only those not
    // handed over.
    std::thread(read_stdout_lines, out[0], sink, args.session_id, done).detach();
    ++started;
    std::thread(read_stderr_lines, err[0], sink, args.session_id, done).detach();
    ++started;
    std::thread(watch_exit, registry, sink, args.session_id, run, pid, done).detach();
    ++started;
  } catch (const std::system_error& e) {
    // Without all three threads the run cannot be followed: stop it.
    {
      std::lock_guard<std::mutex> lock(registry->mutex);
      auto it = registry->processes.find(args.session_id);
      if (it != registry->processes.end() && it->second.run == run) registry->processes.erase(it);
    }
    ::kill(pid, SIGKILL);
    if (started < 1) ::close(out[0]);
    if (started < 2) ::close(err[0]);
    // No watcher exists to collect the killed child, so it is collected here.
    reap(pid);
    return std::string("Failed to start the output relay: ") + e.what();
  }
  return std::nullopt;
}

// The entry is removed before signalling, so the watcher finds it gone, collects the process and
// sends no exit event. An unknown id counts as success.
std::optional<std::string> kill_claude(ClaudeProcesses& registry, const std::string& session_id) {
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.processes.find(session_id);
  if (it == registry.processes.end()) return std::nullopt;
  ProcessHandle handle = it->second;
  registry.processes.erase(it);
  // An ended process is not signalled: its pid may already belong to another.
  if (!handle.wait_status && ::kill(handle.pid, SIGKILL) != 0) {
    return "Failed to kill: " + os_error(errno);
  }
  return std::nullopt;
}

// ---- the commands ------------------------------------------------------------------

void spawn_claude_cli(shell::App& app, SpawnArgs args, shell::ResponderPtr responder) {
  // The registry comes from the shared state set up at build time; without it the call is refused
  // at once.
  auto registry = app.state().get<ClaudeProcesses>();
  if (!registry) {
    responder->reject("the Claude process registry is not available");
    return;
  }
  StreamSink sink = registry->settings.sink;
  if (!sink) {
    shell::App* a = &app;
    // The default sink holds the App by address and emits through it from the relay threads.
    sink = [a](const ClaudeStreamPayload& p) { emit_stream_event(*a, p); };
  }
  // Lookup and spawn run on a worker because each candidate's --version may take up to
  // version_bound. The responder is answered from that worker.
  app.spawn_task([registry, sink = std::move(sink), args = std::move(args), responder] {
    auto error = spawn_claude(registry, args, sink);
    if (error) {
      responder->reject(*error);
    } else {
      responder->resolve(nullptr);
    }
  });
}

void kill_claude_cli(shell::App& app, const std::string& session_id, shell::ResponderPtr responder) {
  auto registry = app.state().get<ClaudeProcesses>();
  if (!registry) {
    responder->reject("the Claude process registry is not available");
    return;
  }
  // Killing runs on the calling thread: it only takes the lock and sends a signal.
  auto error = kill_claude(*registry, session_id);
  if (error) {
    responder->reject(*error);
  } else {
    responder->resolve(nullptr);
  }
}

}  // namespace varnu
