// The Claude process bridge against real child processes: small fake `claude`
// scripts written into temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "claude_cli.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

using namespace varnu;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

using varnu::testing::TempDir;

namespace {

// A script that answers "--version" with status 0 and otherwise runs body.
std::string write_fake(const fs::path& file, const std::string& body,
                       const std::string& version_answer = "echo 2.0.0; exit 0") {
  fs::create_directories(file.parent_path());
  // The --version test comes before body, so a lookup probe gets only version_answer and an
  // ordinary spawn falls through to body.
  std::ofstream(file) << "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then " << version_answer << "; fi\n"
                      << body << "\n";
  // The owner execute bit lets the script run directly through its #! line.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return file.string();
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Records every event the relay threads send, from any thread.
class EventLog {
 public:
  // delay: time spent on each stdout line, like a busy receiver.
  StreamSink sink(const std::shared_ptr<EventLog>& self, std::chrono::microseconds delay = {}) {
    // The sink holds a shared_ptr to the log, so the log lives as long as any copy of the sink
    // that relay threads may still call.
    return [self, delay](const ClaudeStreamPayload& p) {
      // The delay is spent before the lock is taken, so only the sending thread slows and other
      // threads keep recording.
      if (p.event_type == "stdout" && delay.count() > 0) std::this_thread::sleep_for(delay);
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(p);
      }
      // Notified after the lock is released, so a waiter woken in wait can take the lock and
      // re-scan at once.
      self->cv_.notify_all();
    };
  }
  std::vector<ClaudeStreamPayload> of(const std::string& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ClaudeStreamPayload> out;
    for (auto& e : events_) {
      if (e.session_id == session) out.push_back(e);
    }
    return out;
  }
  // Rebuilds this session's list on every wake-up and tests pred against it. Returns false only
  // when the deadline passes without pred holding.
  bool wait(const std::string& session, const std::function<bool(const std::vector<ClaudeStreamPayload>&)>& pred,
            milliseconds timeout = milliseconds(15000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::vector<ClaudeStreamPayload> mine;
      for (auto& e : events_) {
        if (e.session_id == session) mine.push_back(e);
      }
      if (pred(mine)) return true;
      // wait_until can also wake spuriously or on another session's event; the loop simply
      // re-checks pred.
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }
  bool wait_exit(const std::string& session) {
    return wait(session, [](auto& ev) { return has_type(ev, "exit"); });
  }
  static bool has_type(const std::vector<ClaudeStreamPayload>& ev, const std::string& type) {
    for (auto& e : ev) {
      if (e.event_type == type) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ClaudeStreamPayload> events_;
};

std::vector<std::string> lines_of(const std::vector<ClaudeStreamPayload>& ev, const std::string& type) {
  std::vector<std::string> out;
  for (auto& e : ev) {
    if (e.event_type == type) out.push_back(e.data);
  }
  return out;
}

// One fake tool in a temporary folder, its registry and an event log.
struct Bridge {
  TempDir dir;
  std::shared_ptr<ClaudeProcesses> registry = std::make_shared<ClaudeProcesses>();
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::string claude;
  std::chrono::microseconds stdout_delay{0};

  explicit Bridge(const std::string& body) {
    // The fake sits at dir/bin/claude.
    claude = write_fake(dir.path / "bin" / "claude", body);
    // Candidates yields only the fake, so lookup never reaches a tool installed on the machine.
    registry->settings.candidates = [c = claude] { return std::vector<std::string>{c}; };
  }
  std::optional<std::string> spawn(const std::string& id, std::vector<std::string> args = {},
                                   std::optional<std::string> cwd = std::nullopt) {
    // Without cwd the child starts in the temporary folder. The result is the spawn's error text,
    // or nullopt once started.
    return spawn_claude(registry, SpawnArgs{id, std::move(args), cwd.value_or(dir.str())},
                        log->sink(log, stdout_delay));
  }
  std::vector<ClaudeStreamPayload> run_to_exit(const std::string& id) {
    auto error = spawn(id);
    // *error is evaluated only when the expectation fails, that is, only when error is set.
    EXPECT_FALSE(error) << *error;
    EXPECT_TRUE(log->wait_exit(id)) << "no exit event for " << id;
    return log->of(id);
  }
  std::optional<ProcessHandle> entry(const std::string& id) {
    // Taken under the registry's mutex; the handle is copied out so it stays usable after the lock
    // is released.
    std::lock_guard<std::mutex> lock(registry->mutex);
    auto it = registry->processes.find(id);
    if (it == registry->processes.end()) return std::nullopt;
    return it->second;
  }
  bool registered(const std::string& id) { return entry(id).has_value(); }
};

// True once pid is gone for good (ended and collected).
bool wait_gone(pid_t pid, milliseconds timeout = milliseconds(10000)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Signal 0 only probes. ESRCH means the pid no longer exists, which for a child also needs it
    // to be reaped, because a zombie still answers.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is kept so the destructor can restore it, or unset a name that was absent
    // before.
    if (const char* old = getenv(name)) old_ = old;
    // A null value unsets the name for the scope.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace

// ---- the payload ------------------------------------------------------------------

TEST(ClaudeStreamPayload, KeysComeInTheirFixedOrder) {
  // The dump must keep session_id, event_type, data, exit_code in that order and escape quotes; a
  // missing exit_code prints null.
  EXPECT_EQ(to_json({"s1", "stdout", "a \"quoted\" line", std::nullopt}).dump(),
            R"({"session_id":"s1","event_type":"stdout","data":"a \"quoted\" line","exit_code":null})");
  EXPECT_EQ(to_json({"s1", "exit", "", 255}).dump(),
            R"({"session_id":"s1","event_type":"exit","data":"","exit_code":255})");
}

// ---- line relay -------------------------------------------------------------------

struct RelayCase {
  const char* name;
  std::string body;
  std::vector<std::string> stdout_lines;
  std::vector<std::string> stderr_lines;
  // nullopt stands for a process ended by a signal, which has no exit code.
  std::optional<int> exit_code;
};

TEST(ClaudeRelay, LinesAreRelayedAsTheProcessWroteThem) {
  const std::string long_line(100000, 'x');
  // A two-byte character straddling the end of the first 8 KiB read.
  const std::string split_char = std::string(8191, 'a') + "\xc3\xa9" + "z";
  // The invalid-byte cases check that whole lines are dropped from stderr while the lines around
  // them still arrive.
  const std::vector<RelayCase> cases = {
      {"crlf and a last line without line feed", "printf 'a\\r\\nb'", {"a", "b"}, {}, 0},
      {"empty lines", "printf 'x\\n\\n\\ny\\n'", {"x", "", "", "y"}, {}, 0},
      {"one carriage return removed, a lone one kept",
       "printf 'two\\r\\r\\nlast\\r'",
       {"two\r", "last\r"},
       {},
       0},
      {"a line of 100,000 characters", "head -c 100000 /dev/zero | tr '\\0' x; echo", {long_line}, {}, 0},
      {"a character split across reads", "printf '%8191s' '' | tr ' ' a; printf '\\303\\251z\\n'", {split_char},
       {}, 0},
      {"invalid lines on stderr are skipped",
       "printf 'one\\n\\377bad\\n\\355\\240\\200\\n\\300\\200\\nfour\\n' >&2; echo done",
       {"done"},
       {"one", "four"},
       0},
      {"valid multi-byte text passes", "printf '\\342\\202\\254 \\360\\237\\230\\200\\n'",
       {"\xe2\x82\xac \xf0\x9f\x98\x80"}, {}, 0},
      {"exit code 3", "exit 3", {}, {}, 3},
      {"exit code 255 and stderr without line feed", "printf 'oops' >&2; exit 255", {}, {"oops"}, 255},
      {"ended by its own signal", "kill -TERM $$", {}, {}, std::nullopt},
  };
  // One fake serves every case: it evals the text of VARNU_TEST_BODY, so each case only changes
  // the variable before spawning.
  Bridge b(R"(eval "$VARNU_TEST_BODY")");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body reaches the fake through the inherited environment.
    ScopedEnv body("VARNU_TEST_BODY", c.body.c_str());
    // A new id per case keeps each case's events apart in the shared log.
    std::string id = "relay-" + std::to_string(n++);
    auto ev = b.run_to_exit(id);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(lines_of(ev, "stdout"), c.stdout_lines);
    EXPECT_EQ(lines_of(ev, "stderr"), c.stderr_lines);
    EXPECT_FALSE(EventLog::has_type(ev, "error"));
    // The exit must be the session's last event, after every stdout and stderr line.
    EXPECT_EQ(ev.back().event_type, "exit");
    EXPECT_EQ(ev.back().data, "");
    EXPECT_EQ(ev.back().exit_code, c.exit_code);
    for (auto& e : ev) {
      EXPECT_EQ(e.session_id, id);
      // Only the exit event may carry a code.
      if (e.event_type != "exit") EXPECT_FALSE(e.exit_code);
    }
    // The entry goes right after the exit is sent.
    for (int i = 0; i < 2000 && b.registered(id); ++i) std::this_thread::sleep_for(milliseconds(5));
    // After up to 2000 × 5 ms = 10 s of polling, the entry must be gone.
    EXPECT_FALSE(b.registered(id));
  }
}

TEST(ClaudeRelay, InvalidTextOnStdoutEndsItsReadingAndTheProcessesNextWriteFails) {
  TempDir marks;
  std::string mark = (marks.path / "mark").string();
  // The script ignores SIGPIPE, so a write to a closed stdout fails instead of killing it. It then
  // writes "failed" to the mark file named by $1, prints to stderr and exits 0.
  Bridge b(R"(trap '' PIPE
printf 'first\n'
printf 'bad \377 line\nhidden\n'
i=0
while [ $i -lt 400 ]; do
  if ! printf 'more\n' 2>/dev/null; then echo failed > "$1"; echo after >&2; exit 0; fi
  sleep 0.02; i=$((i+1))
done
echo never > "$1")");
  // The mark path is passed as the script's first argument.
  ASSERT_FALSE(b.spawn("bad-utf8", {mark}));
  ASSERT_TRUE(b.log->wait_exit("bad-utf8"));
  auto ev = b.log->of("bad-utf8");
  // Only the line before the invalid one is relayed; "hidden", though valid, never arrives.
  EXPECT_EQ(lines_of(ev, "stdout"), std::vector<std::string>{"first"});
  auto errors = lines_of(ev, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Read error: stream did not contain valid UTF-8");
  // "failed" proves the reader closed its end of stdout after the error, so the script's next
  // printf failed.
  EXPECT_EQ(read_file(mark), "failed\n");
  EXPECT_EQ(lines_of(ev, "stderr"), std::vector<std::string>{"after"}) << "stderr goes on";
  // Exit 0 comes from the failure branch, which ends the loop early.
  EXPECT_EQ(ev.back().exit_code, 0);
}

TEST(ClaudeRelay, BinaryGarbageOnBothStreamsGivesOneErrorAndAnExit) {
  // 65536 random bytes on each stream, then one plain stderr line.
  Bridge b("head -c 65536 /dev/urandom; head -c 65536 /dev/urandom >&2; echo tail >&2");
  auto ev = b.run_to_exit("garbage");
  // At most one error event for the whole run, even if both streams hold invalid text.
  EXPECT_LE(lines_of(ev, "error").size(), 1u);
  EXPECT_EQ(ev.back().event_type, "exit");
  EXPECT_EQ(ev.back().exit_code, 0);
}

TEST(ClaudeRelay, AProcessKilledFromOutsideExitsWithoutCode) {
  // exec makes sleep take over the script's pid, so the registered pid is the sleeping process.
  Bridge b("echo started; exec sleep 30");
  ASSERT_FALSE(b.spawn("outside"));
  // The first event shows the entry is registered and the child running before it is killed.
  ASSERT_TRUE(b.log->wait("outside", [](auto& ev) { return !ev.empty(); }));
  auto entry = b.entry("outside");
  ASSERT_TRUE(entry);
  ASSERT_EQ(::kill(entry->pid, SIGKILL), 0);
  ASSERT_TRUE(b.log->wait_exit("outside"));
  auto ev = b.log->of("outside");
  EXPECT_EQ(lines_of(ev, "stdout"), std::vector<std::string>{"started"});
  EXPECT_EQ(ev.back().event_type, "exit");
  // A process ended by SIGKILL has no exit code.
  EXPECT_FALSE(ev.back().exit_code);
  // The watcher must still reap the killed child.
  EXPECT_TRUE(wait_gone(entry->pid));
}

TEST(ClaudeRelay, TheLastStdoutLineAlwaysComesBeforeExit) {
  // The final lines are written just before the process ends, with stderr busy too.
  Bridge b(R"(i=0; while [ $i -lt 200 ]; do echo "line $i"; echo "err $i" >&2; i=$((i+1)); done; printf 'final')");
  // A receiver slower than the process keeps the reader behind its end.
  b.stdout_delay = std::chrono::microseconds(1000);
  // 60 runs in three rounds of 20 started together, so the watcher and the slowed stdout reader
  // race many times.
  constexpr int kRuns = 60;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kRuns / 3; ++i) {
      std::string id = "order-" + std::to_string(round) + "-" + std::to_string(i);
      ASSERT_FALSE(b.spawn(id));
    }
    for (int i = 0; i < kRuns / 3; ++i) {
      std::string id = "order-" + std::to_string(round) + "-" + std::to_string(i);
      SCOPED_TRACE(id);
      ASSERT_TRUE(b.log->wait_exit(id));
      auto ev = b.log->of(id);
      ASSERT_EQ(ev.back().event_type, "exit");
      auto out = lines_of(ev, "stdout");
      // 200 numbered lines plus "final", which has no line feed.
      ASSERT_EQ(out.size(), 201u);
      EXPECT_EQ(out.back(), "final");
      EXPECT_EQ(lines_of(ev, "stderr").size(), 200u);
    }
  }
}

TEST(ClaudeRelay, AGrandchildHoldingThePipesHoldsTheExitBackOnlyForAWhile) {
  TempDir marks;
  std::string mark = (marks.path / "pid").string();
  // The background sleep inherits stdout and stderr and keeps them open after the script exits
  // with 4; its pid goes to the mark file.
  Bridge b(R"(echo out; sleep 60 & echo $! > "$1"; exit 4)");
  // With reader_bound at 300 ms, the exit must arrive long before the 60 s sleep ends.
  b.registry->settings.reader_bound = milliseconds(300);
  ASSERT_FALSE(b.spawn("holder", {mark}));
  ASSERT_TRUE(b.log->wait_exit("holder"));
  auto ev = b.log->of("holder");
  EXPECT_EQ(lines_of(ev, "stdout"), std::vector<std::string>{"out"});
  EXPECT_EQ(ev.back().exit_code, 4);
  pid_t grandchild = std::stoi(read_file(mark));
  // The kill succeeds only while the grandchild still runs, which shows the exit did not wait for
  // it; it also ends that process.
  ASSERT_EQ(::kill(grandchild, SIGKILL), 0) << "the grandchild was still running";
}

// ---- finding the tool ---------------------------------------------------------------

TEST(ClaudeLookup, TheFirstCandidateThatAnswersVersionIsChosen) {
  TempDir d;
  auto ok1 = write_fake(d.path / "ok1" / "claude", "");
  auto ok2 = write_fake(d.path / "ok2" / "claude", "");
  auto fails = write_fake(d.path / "fails" / "claude", "", "exit 1");
  auto signalled = write_fake(d.path / "signalled" / "claude", "", "kill -KILL $$");
  // This candidate's version probe never ends, so only the time bound can pass it over.
  auto slow = write_fake(d.path / "slow" / "claude", "", "exec sleep 30");
  std::string plain = (d.path / "plain").string();
  std::ofstream(plain) << "not a program\n";  // exists, but may not be run
  std::string missing = (d.path / "missing" / "claude").string();

  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"first of two", {ok1, ok2}, ok1},
      {"a missing one is passed over", {missing, ok2}, ok2},
      {"status 1 is passed over", {fails, ok1, ok2}, ok1},
      {"a signal is passed over", {signalled, ok2}, ok2},
      {"a file that cannot be run is passed over", {plain, ok1}, ok1},
      {"a version that never ends is stopped and passed over", {slow, ok2}, ok2},
      {"none answers", {missing, fails, signalled}, std::nullopt},
      {"no candidates", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 500 ms bound is what stops the slow candidate.
    EXPECT_EQ(find_claude_executable(c.candidates, milliseconds(500)), c.chosen);
  }
}

TEST(ClaudeLookup, DefaultCandidatesFollowTheSearchPathThenTheFixedFoldersThenHome) {
  // A tool in a fixed folder would answer before the one under HOME, so the test cannot run there.
  for (const char* p : {"/usr/local/bin/claude", "/opt/homebrew/bin/claude"}) {
    if (access(p, F_OK) == 0) GTEST_SKIP() << p << " exists on this machine";
  }
  TempDir d;
  std::string path_dir = (d.path / "path").string();
  std::string home = (d.path / "home").string();
  // HOME points into the temp folder so the last candidate is known.
  ScopedEnv h("HOME", home.c_str());
  // Bare name, resolved through PATH, first, then the two fixed folders, then HOME/.local/bin.
  EXPECT_EQ(default_claude_candidates(),
            (std::vector<std::string>{"claude", "/usr/local/bin/claude", "/opt/homebrew/bin/claude",
                                      home + "/.local/bin/claude"}));
  std::string old_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  std::string path = path_dir + ":" + old_path;
  // path_dir goes first in PATH so a fake written there shadows any other claude on the search
  // path.
  ScopedEnv p("PATH", path.c_str());
  auto home_claude = write_fake(fs::path(home) / ".local/bin/claude", "");
  auto c = default_claude_candidates();

  // Only at home: chosen after the others failed to start.
  EXPECT_EQ(find_claude_executable(c, milliseconds(5000)), home_claude);
  // On the search path but failing "--version": still home.
  write_fake(fs::path(path_dir) / "claude", "", "exit 1");
  EXPECT_EQ(find_claude_executable(c, milliseconds(5000)), home_claude);
  // On the search path and answering: the search path wins.
  write_fake(fs::path(path_dir) / "claude", "");
  // The bare name is returned, not the full path it resolved to.
  EXPECT_EQ(find_claude_executable(c, milliseconds(5000)), "claude");
}

TEST(ClaudeLookup, WithoutHomeTheToolUnderHomeIsNotFound) {
  // A tool at any of these, including /usr/bin and /bin on the reduced PATH, would be found and
  // change the result.
  for (const char* p : {"/usr/local/bin/claude", "/opt/homebrew/bin/claude", "/.local/bin/claude",
                        "/usr/bin/claude", "/bin/claude"}) {
    if (access(p, F_OK) == 0) GTEST_SKIP() << p << " exists on this machine";
  }
  TempDir d;
  write_fake(d.path / ".local/bin/claude", "echo ran");
  ScopedEnv p("PATH", "/usr/bin:/bin");
  // With HOME unset, the home candidate becomes /.local/bin/claude, which is not the fake written
  // into d.
  ScopedEnv h("HOME", nullptr);
  auto c = default_claude_candidates();
  EXPECT_EQ(c.back(), "/.local/bin/claude");
  auto registry = std::make_shared<ClaudeProcesses>();  // default candidates
  auto log = std::make_shared<EventLog>();
  auto error = spawn_claude(registry, {"no-home", {}, d.str()}, log->sink(log));
  ASSERT_TRUE(error);
  // The lookup failure is reported as this fixed text.
  EXPECT_EQ(*error, "Claude CLI not found. Install with: npm install -g @anthropic-ai/claude-code");
  // A failed lookup registers nothing.
  EXPECT_TRUE(registry->processes.empty());
}

// ---- spawn ---------------------------------------------------------------------------

TEST(ClaudeSpawn, StartsInTheFolderWithTheArgumentsUnchangedAndOnlyTheStandardStreams) {
  // The fake prints its working folder, then one line per argument, then replaces itself with
  // find, which lists its own descriptors and their targets.
  Bridge b(R"SH(pwd; for a in "$@"; do echo "arg:$a"; done
exec find /proc/self/fd -mindepth 1 -maxdepth 1 -printf 'fd:%f:%l\n')SH");
  // The space in the folder name checks that the folder is used as given.
  fs::create_directories(b.dir.path / "work dir");
  std::string cwd = (b.dir.path / "work dir").string();
  // A descriptor of the host without close-on-exec must not reach the child.
  std::string marker = (b.dir.path / "marker").string();
  std::ofstream(marker) << "x";
  // Opened without O_CLOEXEC, so the descriptor is still open in the host while the child starts.
  int leaked = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  // Spaces, shell syntax and an empty string must reach the script as separate literal words.
  auto error = b.spawn("args", {"-p", "two words", "$HOME;rm -rf /", "", "--verbose"}, cwd);
  ::close(leaked);
  ASSERT_FALSE(error) << *error;
  ASSERT_TRUE(b.log->wait_exit("args"));
  auto out = lines_of(b.log->of("args"), "stdout");
  // The folder line, five arguments and descriptors 0, 1 and 2 give at least 9 lines.
  ASSERT_GE(out.size(), 9u);
  EXPECT_EQ(out[0], cwd);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 6),
            (std::vector<std::string>{"arg:-p", "arg:two words", "arg:$HOME;rm -rf /", "arg:", "arg:--verbose"}));
  std::map<int, std::string> fds;
  for (std::size_t i = 6; i < out.size(); ++i) {
    // Lines read fd:N:target; searching from index 3 skips "fd:", so "fd:1:pipe:[7]" gives 1 and
    // "pipe:[7]".
    auto colon = out[i].find(':', 3);
    fds[std::stoi(out[i].substr(3, colon - 3))] = out[i].substr(colon + 1);
  }
  // rfind with position 0 is a prefix test: stdout and stderr must be pipes, and different ones.
  EXPECT_EQ(fds[1].rfind("pipe:", 0), 0u) << fds[1];
  EXPECT_EQ(fds[2].rfind("pipe:", 0), 0u) << fds[2];
  EXPECT_NE(fds[1], fds[2]);
  for (auto& [fd, target] : fds) {
    // The standard streams were checked above.
    if (fd <= 2) continue;
    // What find opens itself to list the folder is all it may hold.
    EXPECT_TRUE(target == cwd || target.rfind("/proc/", 0) == 0 || target.empty())
        << "inherited descriptor " << fd << " -> " << target;
  }
}

TEST(ClaudeSpawn, FailuresToStartAreRejectedAndNothingIsRegistered) {
  Bridge b("echo ran");
  // A missing working folder fails the start with the system's error text.
  auto error = b.spawn("no-cwd", {}, (b.dir.path / "does-not-exist").string());
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Failed to spawn claude: No such file or directory");
  // An argument holding a NUL byte cannot become a C string for exec, so it must also be refused.
  error = b.spawn("nul", {std::string("a\0b", 3)});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("Failed to spawn claude: ", 0), 0u) << *error;
  // Neither failure registers an entry or sends any event.
  EXPECT_TRUE(b.registry->processes.empty());
  EXPECT_TRUE(b.log->of("no-cwd").empty());
}

TEST(ClaudeSpawn, TheLookupIsRunAgainForEverySpawn) {
  TempDir marks;
  std::string count = (marks.path / "count").string();
  Bridge b("true");
  // The fake is rewritten so each --version probe appends a line to the count file; three spawns
  // must give three probes.
  write_fake(b.claude, "true", "echo v >> '" + count + "'; exit 0");
  for (const char* id : {"again-1", "again-2", "again-3"}) b.run_to_exit(id);
  EXPECT_EQ(read_file(count), "v\nv\nv\n");
}

TEST(ClaudeSpawn, AReusedSessionIdStopsTheOlderProcess) {
  Bridge b("echo up; exec sleep 30");
  ASSERT_FALSE(b.spawn("same"));
  ASSERT_TRUE(b.log->wait("same", [](auto& ev) { return !ev.empty(); }));
  pid_t first = b.entry("same")->pid;
  // A second spawn under the same id while the first runs replaces it.
  ASSERT_FALSE(b.spawn("same"));
  EXPECT_TRUE(wait_gone(first)) << "the older process is stopped and collected";
  pid_t second = b.entry("same")->pid;
  EXPECT_NE(first, second);
  // kill_claude returns nullopt on success.
  EXPECT_FALSE(kill_claude(*b.registry, "same"));
  EXPECT_TRUE(wait_gone(second));
  // Neither stopped process sends an exit event.
  EXPECT_FALSE(EventLog::has_type(b.log->of("same"), "exit"));
}

// ---- kill ----------------------------------------------------------------------------

TEST(ClaudeKill, UnknownAndRemovedIdsResolve) {
  ClaudeProcesses registry;
  // An id that was never registered gives no error.
  EXPECT_FALSE(kill_claude(registry, "never-registered"));
  Bridge b("true");
  b.run_to_exit("gone");
  // An id removed after its exit also gives no error.
  EXPECT_FALSE(kill_claude(*b.registry, "gone"));
}

TEST(ClaudeKill, ARunningRunIsStoppedCollectedAndSendsNoExit) {
  Bridge b("echo started; echo note >&2; exec sleep 30");
  ASSERT_FALSE(b.spawn("stop-me"));
  ASSERT_TRUE(b.log->wait("stop-me", [](auto& ev) { return ev.size() >= 2; }));
  pid_t pid = b.entry("stop-me")->pid;
  EXPECT_FALSE(kill_claude(*b.registry, "stop-me"));
  // The entry is gone as soon as kill_claude returns.
  EXPECT_FALSE(b.registered("stop-me"));
  // Collection is the watcher's last act, so once the pid is gone no exit can follow.
  ASSERT_TRUE(wait_gone(pid)) << "the stopped process was left uncollected";
  auto ev = b.log->of("stop-me");
  EXPECT_FALSE(EventLog::has_type(ev, "exit"));
  EXPECT_EQ(lines_of(ev, "stdout"), std::vector<std::string>{"started"});
}

TEST(ClaudeKill, AnEndedRunWhoseExitIsPendingIsNotSignalledAndItsExitStillArrives) {
  // The grandchild keeps stdout open for a second, so the watcher has seen the
  // end but still waits for the readers.
  Bridge b("echo early; (sleep 1; echo late) & exit 0");
  ASSERT_FALSE(b.spawn("pending"));
  auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
  // Polls until the entry records a wait_status: the child has been reaped, but the exit is held
  // back while the grandchild keeps stdout open.
  while (true) {
    auto e = b.entry("pending");
    ASSERT_TRUE(e) << "the entry went before its end was seen";
    if (e->wait_status) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(milliseconds(1));
  }
  // The pid was already collected, so this kill must not signal it and must not report an error.
  auto error = kill_claude(*b.registry, "pending");
  EXPECT_FALSE(error) << *error;
  ASSERT_TRUE(b.log->wait_exit("pending"));
  auto ev = b.log->of("pending");
  EXPECT_EQ(ev.back().exit_code, 0);
  // "late" comes from the grandchild about a second later and still arrives before the exit.
  EXPECT_EQ(lines_of(ev, "stdout"), (std::vector<std::string>{"early", "late"}));
}

// ---- through the shell's App ----------------------------------------------------------

TEST(ClaudeCommands, EventsReachThePageThroughTheApp) {
  TempDir d;
  auto claude = write_fake(d.path / "claude", "printf 'a\\r\\nb'");
  varnu::testing::TestApp t;
  auto registry = std::make_shared<ClaudeProcesses>();
  registry->settings.candidates = [claude] { return std::vector<std::string>{claude}; };
  // The registry goes into the App's state, where spawn_claude_cli uses it.
  t.app().state().manage(registry);

  // A promise takes the responder's single answer from whatever thread gives it.
  auto responder_calls = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answered = responder_calls->get_future();
  auto responder = std::make_shared<shell::Responder>(
      [responder_calls](bool ok, std::string payload) { responder_calls->set_value({ok, payload}); });
  spawn_claude_cli(t.app(), SpawnArgs{"app-run", {}, d.str()}, responder);
  auto answer = answered.get();
  EXPECT_TRUE(answer.first);
  // A successful spawn answers with JSON null.
  EXPECT_EQ(answer.second, "null");

  // Three events: "a" and "b" from "a\r\nb", then the exit.
  ASSERT_TRUE(t.wait_events([](auto& ev) { return ev.size() == 3; }));
  auto ev = t.events();
  for (auto& e : ev) EXPECT_EQ(e.event, "claude-stream-event");
  EXPECT_EQ(ev[0].payload["data"], "a");
  EXPECT_EQ(ev[1].payload["data"], "b");
  EXPECT_EQ(ev[2].payload["event_type"], "exit");
  EXPECT_EQ(ev[2].payload["exit_code"], 0);
  // The page sees the keys in their order.
  t.backend().drain();
  // The scripts are joined so each payload can be searched as text with its keys in order.
  std::string scripts;
  for (auto& s : t.backend().scripts) scripts += s;
  EXPECT_NE(scripts.find(R"({"session_id":"app-run","event_type":"stdout","data":"a","exit_code":null})"),
            std::string::npos);
  EXPECT_NE(scripts.find(R"({"session_id":"app-run","event_type":"exit","data":"","exit_code":0})"),
            std::string::npos);
}

TEST(ClaudeCommands, OnlyTheStreamEventNameIsSent) {
  varnu::testing::TestApp t;
  // Any other event name is refused with false.
  EXPECT_FALSE(emit_stream_event(t.app(), {"s", "stdout", "x", std::nullopt}, "other-event"));
  EXPECT_TRUE(emit_stream_event(t.app(), {"s", "stdout", "x", std::nullopt}));
  ASSERT_TRUE(t.wait_events([](auto& ev) { return ev.size() == 1; }));
  EXPECT_EQ(t.events()[0].event, "claude-stream-event");
}
