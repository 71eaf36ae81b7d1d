// Start-up pieces, command dispatch and the folder grant, through the shell's
// App as the page calls it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "../../config/app_config.h"
#include "../shell/fs_scope.h"
#include "../shell/plugins/fs_plugin.h"
#include "claude_cli.h"
#include "lib.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

using namespace varnu;
namespace fs = std::filesystem;
using varnu::testing::TestApp;

using varnu::testing::TempDir;

namespace {

// Records grants; refuses the ones named in refuse.
class RecordingScope : public shell::FsScope {
 public:
  // A scope that records each grant as a (path, recursive) pair. It refuses only the path equal to
  // refuse, with a "forbidden path: " error. on_main notes whether every grant ran on the test
  // backend's main thread.
  explicit RecordingScope(TestApp& t) : t_(t) {}
  bool allow_directory(const std::string& path, bool recursive, std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    grants.push_back({path, recursive});
    // on_main is combined with and, so a single call off the main thread leaves it false for the
    // rest of the test.
    on_main = on_main && t_.backend().is_main_thread();
    if (path == refuse) {
      error = "forbidden path: " + path;
      return false;
    }
    return true;
  }
  // is_allowed answers false for every path, so with this scope only the grant command itself is
  // under test.
  bool is_allowed(const std::string&, const std::string&) const override { return false; }
  std::vector<std::pair<std::string, bool>> grants;
  std::string refuse;
  bool on_main = true;

 private:
  TestApp& t_;
  // allow_directory holds mutex_ while it changes grants and on_main.
  std::mutex mutex_;
};

// A TestApp wired like the host: the registry as shared state and the command table.
struct Host {
  // t is declared first, so it is constructed before scope, which keeps a reference to it.
  TestApp t;
  std::shared_ptr<ClaudeProcesses> registry = std::make_shared<ClaudeProcesses>();
  std::shared_ptr<RecordingScope> scope = std::make_shared<RecordingScope>(t);
  // lookups counts calls to the registry's candidates function. lookup_on_main turns true if any
  // of them ran on the main thread. Both are atomic because a spawn may call them from a worker.
  std::atomic<int> lookups{0};
  std::atomic<bool> lookup_on_main{false};
  std::string claude;

  // candidates reads claude at each call, so a test can point it at another program between
  // spawns. The registry and the scope are placed in the app's state, and dispatch_command handles
  // the calls.
  explicit Host(const std::string& claude_path = "/nonexistent/claude") : claude(claude_path) {
    registry->settings.candidates = [this] {
      ++lookups;
      if (t.backend().is_main_thread()) lookup_on_main = true;
      return std::vector<std::string>{claude};
    };
    t.app().state().manage(registry);
    // The scope is managed under the FsScope base type, so a lookup of shell::FsScope in the state
    // finds it.
    t.app().state().manage<shell::FsScope>(scope);
    t.app().set_dispatcher(&dispatch_command);
  }
  bool registered(const std::string& id) {
    std::lock_guard<std::mutex> lock(registry->mutex);
    // processes is read under registry->mutex.
    return registry->processes.count(id) > 0;
  }
  bool wait_exit(const std::string& id) {
    // Waits until an event with this session_id and event_type "exit" has arrived, and returns
    // what wait_events returns.
    return t.wait_events([&](auto& ev) {
      for (auto& e : ev) {
        if (e.payload["session_id"] == id && e.payload["event_type"] == "exit") return true;
      }
      return false;
    });
  }
};

std::string write_fake(const fs::path& file, const std::string& body) {
  // The script exits 0 at once when its first argument is "--version", and otherwise runs body.
  std::ofstream(file) << "#!/bin/sh\nif [ \"$1\" = \"--version\" ]; then exit 0; fi\n" << body << "\n";
  // owner_all gives the owner read, write and execute, so the script can be started.
  fs::permissions(file, fs::perms::owner_all);
  return file.string();
}

void run_without_display() {
  // With DISPLAY and WAYLAND_DISPLAY cleared, no window system can be found. run gets argc 1 and
  // an argv of one name followed by the terminating null.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  char name[] = "varnu";
  char* argv[] = {name, nullptr};
  run(1, argv);
}

}  // namespace

// ---- start-up --------------------------------------------------------------------

TEST(HostStartup, PluginsAreRegisteredInTheirOrder) {
  std::vector<std::string> names;
  for (auto& p : host_plugins()) names.push_back(p.name);
  // Registration order is part of the result: shell, dialog, fs, sql.
  EXPECT_EQ(names, (std::vector<std::string>{"shell", "dialog", "fs", "sql"}));
}

TEST(HostStartup, TheContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id builder_thread;
  // The builder reads its own stack size through pthread_getattr_np and records its thread id.
  // 8388608 is 8 × 1024 × 1024.
  auto context = build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    builder_thread = std::this_thread::get_id();
    shell::Context c;
    c.identity.product_name = "built";
    return c;
  });
  EXPECT_EQ(context.identity.product_name, "built");
  EXPECT_EQ(stack, 8388608u);
  EXPECT_NE(builder_thread, std::this_thread::get_id());
}

TEST(HostStartupDeathTest, FailuresEndTheProgramWithStatus101) {
  // The threadsafe style runs each death statement in a freshly started copy of the test program,
  // which suits code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A builder that throws ends the process with status 101. The exception's text follows the fixed
  // prefix; the third argument is a pattern matched against the program's error output.
  EXPECT_EXIT(build_context_on_thread([]() -> shell::Context { throw std::runtime_error("no assets"); }),
              ::testing::ExitedWithCode(101), "failed to create the generated application context: no assets");
  // Without a window system the shell cannot be built.
  EXPECT_EXIT(run_without_display(), ::testing::ExitedWithCode(101),
              "fatal: an error occurred while running the application: ");
}

// ---- dispatch ----------------------------------------------------------------------

TEST(CommandDispatch, BadArgumentsAndUnknownNamesAreRefusedBeforeTheBodyRuns) {
  Host h;
  struct Case {
    const char* command;
    shell::json args;
    std::string error;
  };
  // Every case is refused by argument decoding or by name lookup. kill takes sessionId and grant
  // takes path. A spawn payload must be an object with session_id, args and cwd, or an array of
  // exactly 3 values. Command names match exactly, including case and a trailing space.
  const std::vector<Case> cases = {
      {"kill_claude_cli", {{"session_id", "s"}},
       "invalid args `sessionId` for command `kill_claude_cli`: missing required key sessionId"},
      {"kill_claude_cli", {{"sessionId", 5}},
       "invalid args `sessionId` for command `kill_claude_cli`: invalid type: number, expected a string"},
      {"kill_claude_cli", shell::json::array({"s"}),
       "invalid args `sessionId` for command `kill_claude_cli`: expected an object of named arguments, found array"},
      {"grant_folder_access", shell::json::object(),
       "invalid args `path` for command `grant_folder_access`: missing required key path"},
      {"grant_folder_access", {{"path", nullptr}},
       "invalid args `path` for command `grant_folder_access`: invalid type: null, expected a string"},
      {"spawn_claude_cli", shell::json::object(),
       "invalid args `payload` for command `spawn_claude_cli`: missing required key payload"},
      {"spawn_claude_cli", {{"payload", "text"}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid type: string, expected an object "
       "{session_id, args, cwd} or an array of 3 values"},
      {"spawn_claude_cli", {{"payload", {{"sessionId", "s"}, {"args", shell::json::array()}, {"cwd", "/"}}}},
       "invalid args `payload` for command `spawn_claude_cli`: missing field `session_id`"},
      {"spawn_claude_cli", {{"payload", {{"session_id", "s"}, {"args", shell::json::array()}}}},
       "invalid args `payload` for command `spawn_claude_cli`: missing field `cwd`"},
      {"spawn_claude_cli", {{"payload", {{"session_id", 1}, {"args", shell::json::array()}, {"cwd", "/"}}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid type for `session_id`: number, expected a "
       "string"},
      {"spawn_claude_cli", {{"payload", {{"session_id", "s"}, {"args", "-p x"}, {"cwd", "/"}}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid type for `args`: string, expected a list "
       "of strings"},
      {"spawn_claude_cli", {{"payload", {{"session_id", "s"}, {"args", {"-p", 2}}, {"cwd", "/"}}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid type for `args`[1]: number, expected a "
       "string"},
      {"spawn_claude_cli", {{"payload", {{"session_id", "s"}, {"args", shell::json::array()}, {"cwd", false}}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid type for `cwd`: boolean, expected a string"},
      {"spawn_claude_cli", {{"payload", {"s", shell::json::array()}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid length 2, expected an array of 3 values "
       "(session_id, args, cwd)"},
      {"spawn_claude_cli", {{"payload", {"s", shell::json::array(), "/", "extra"}}},
       "invalid args `payload` for command `spawn_claude_cli`: invalid length 4, expected an array of 3 values "
       "(session_id, args, cwd)"},
      {"Spawn_Claude_Cli", {{"payload", {"s", shell::json::array(), "/"}}}, "command Spawn_Claude_Cli not found"},
      {"kill_claude_cli ", {{"sessionId", "s"}}, "command kill_claude_cli  not found"},
      {"open_terminal", shell::json::object(), "command open_terminal not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto r = h.t.call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // lookups at 0 shows that no refused spawn reached the search for the program; empty grants
  // shows that no refused grant reached the scope.
  EXPECT_EQ(h.lookups, 0) << "a refused spawn looked for the tool";
  EXPECT_TRUE(h.scope->grants.empty());
}

TEST(CommandDispatch, CallsFromForeignPagesAreRefused) {
  TempDir d;
  Host h;
  // The caller is labelled main, but its second field is false, and each command is refused with
  // the same text before any of its work.
  shell::Caller foreign{"main", false};
  for (auto& [name, args] : std::vector<std::pair<std::string, shell::json>>{
           {"spawn_claude_cli", {{"payload", {"s", shell::json::array(), d.path.string()}}}},
           {"kill_claude_cli", {{"sessionId", "s"}}},
           {"grant_folder_access", {{"path", d.path.string()}}}}) {
    auto r = h.t.call(name, args, 10000, foreign);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error, "calls are accepted only from the application's own pages") << name;
  }
  EXPECT_EQ(h.lookups, 0);
  EXPECT_TRUE(h.scope->grants.empty());
}

TEST(CommandDispatch, SpawnRunsOnAWorkerAndKillWithTheWrongKeyStopsNothing) {
  TempDir d;
  // The fake prints "ready" and then replaces itself with sleep 30, so the run stays alive until
  // it is killed.
  Host h(write_fake(d.path / "claude", "echo ready; exec sleep 30"));
  // The array form of the payload.
  auto r = h.t.call("spawn_claude_cli", {{"payload", {"run-1", {"-p", "hi"}, d.path.string()}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  // A single lookup, made off the main thread, shows the spawn ran on a worker.
  EXPECT_EQ(h.lookups, 1);
  EXPECT_FALSE(h.lookup_on_main) << "the spawn ran on the main thread";
  // Waits for the first event, which comes from the "ready" output.
  ASSERT_TRUE(h.t.wait_events([](auto& ev) { return !ev.empty(); }));

  // session_id is the wrong key for kill, so decoding refuses the call and the run must stay
  // registered.
  r = h.t.call("kill_claude_cli", {{"session_id", "run-1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(h.registered("run-1")) << "a refused kill stopped the run";

  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(h.registry->mutex);
    // The pid is read under the registry's mutex, to check afterwards that the process is gone.
    pid = h.registry->processes.at("run-1").pid;
  }
  r = h.t.call("kill_claude_cli", {{"sessionId", "run-1"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_FALSE(h.registered("run-1"));
  // Polls every 5 ms, for at most 10 s, until kill(pid, 0) fails with ESRCH, meaning no such
  // process exists.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(::kill(pid, 0) != 0 && errno == ESRCH) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the stopped run is still there";
  // A run stopped by kill sends no exit event.
  for (auto& e : h.t.events()) EXPECT_NE(e.payload["event_type"], "exit");

  // Killing an id that was never spawned still succeeds and changes nothing.
  r = h.t.call("kill_claude_cli", {{"sessionId", "never-spawned"}});
  EXPECT_TRUE(r.ok) << r.error;
}

TEST(CommandDispatch, SpawnFailuresAreRejections) {
  TempDir d;
  Host h;  // the only candidate does not exist
  auto r = h.t.call("spawn_claude_cli",
                    {{"payload", {{"session_id", "s"}, {"args", shell::json::array()}, {"cwd", d.path.string()}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Claude CLI not found. Install with: npm install -g @anthropic-ai/claude-code");

  // The fake now exists, but cwd does not. The spawn error carries the system's text, and the
  // extra key "ignored" is accepted.
  h.claude = write_fake(d.path / "claude", "echo hi");
  r = h.t.call("spawn_claude_cli", {{"payload",
                                     {{"session_id", "s"},
                                      {"args", shell::json::array()},
                                      {"cwd", (d.path / "nowhere").string()},
                                      {"ignored", true}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to spawn claude: No such file or directory");

  // With an existing cwd the spawn succeeds. The script ends after its echo, and that end arrives
  // as an exit event.
  r = h.t.call("spawn_claude_cli", {{"payload",
                                     {{"session_id", "s"},
                                      {"args", shell::json::array()},
                                      {"cwd", d.path.string()},
                                      {"ignored", true}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(h.wait_exit("s"));
}

// Without a registry or scope in the state, kill and grant each fail with their own message rather
// than doing any work.
TEST(CommandDispatch, WithoutTheRegistryTheCommandsAnswerClearly) {
  TestApp t;
  t.app().set_dispatcher(&dispatch_command);
  auto r = t.call("kill_claude_cli", {{"sessionId", "s"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the Claude process registry is not available");
  r = t.call("grant_folder_access", {{"path", "/tmp"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the file scope is not available");
}

// ---- grant_folder_access -----------------------------------------------------------

TEST(GrantFolderAccess, OnlyExistingFoldersAreAddedWithEverythingBelowThem) {
  TempDir d;
  // The setup holds a folder, a file, a link to each of them and a link to a name that does not
  // exist.
  fs::create_directories(d.path / "folder" / "inner");
  std::ofstream(d.path / "file.txt") << "x";
  fs::create_directory_symlink(d.path / "folder", d.path / "link-to-folder");
  fs::create_symlink(d.path / "file.txt", d.path / "link-to-file");
  fs::create_symlink(d.path / "missing", d.path / "dangling");
  Host h;
  auto p = [&](const char* name) { return (d.path / name).string(); };

  struct Case {
    std::string path;
    bool ok;
  };
  // Only existing folders, reached directly or through a link, are accepted. Files, links to
  // files, dangling links, missing names, and empty or relative paths all fail with "Invalid
  // directory path".
  const std::vector<Case> cases = {
      {p("folder"), true},
      {p("folder"), true},  // the same folder twice
      {p("link-to-folder"), true},
      {p("file.txt"), false},
      {p("link-to-file"), false},
      {p("dangling"), false},
      {p("missing"), false},
      {"", false},
      {"relative/folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = h.t.call("grant_folder_access", {{"path", c.path}});
    EXPECT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) {
      EXPECT_TRUE(r.value.is_null());
    } else {
      EXPECT_EQ(r.error, "Invalid directory path");
    }
  }
  // Three accepted calls give four grants. The link adds both its own path and the canonical
  // folder it resolves to, each recursive. The repeated folder is recorded twice.
  EXPECT_EQ(h.scope->grants, (std::vector<std::pair<std::string, bool>>{
                                 {p("folder"), true},
                                 {p("folder"), true},
                                 {p("link-to-folder"), true},
                                 {fs::canonical(d.path / "folder").string(), true}}));
  EXPECT_TRUE(h.scope->on_main) << "the grant ran off the main thread";
}

TEST(GrantFolderAccess, ARefusalOfTheScopeIsPassedOn) {
  TempDir d;
  Host h;
  // refuse equals the requested path, so the scope's own error comes back to the caller unchanged.
  h.scope->refuse = d.path.string();
  auto r = h.t.call("grant_folder_access", {{"path", d.path.string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "forbidden path: " + d.path.string());
}

TEST(GrantFolderAccess, AGrantedFolderOutsideHomeBecomesReadableThroughTheFilePlugin) {
  TempDir home, outside;
  fs::create_directories(outside.path / "sub");
  std::ofstream(outside.path / "sub" / "notes.txt") << "granted";
  // HOME is saved, then replaced by the temporary home for the app built in the block below.
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path.c_str(), 1);
  {
    // The application's own permission set and file plugin, as at start-up.
    TestApp t(build_application_context());
    auto fs_plugin = shell::make_fs_plugin();
    t.app().add_plugin(fs_plugin);
    fs_plugin.setup(t.app());
    t.app().set_dispatcher(&dispatch_command);
    shell::json read = {{"path", (outside.path / "sub" / "notes.txt").string()}};

    // Before the grant, the file outside the home is refused.
    auto before = t.call("plugin:fs|read_text_file", read);
    EXPECT_FALSE(before.ok) << "readable before the grant";
    auto r = t.call("grant_folder_access", {{"path", outside.path.string()}});
    ASSERT_TRUE(r.ok) << r.error;
    auto after = t.call("plugin:fs|read_text_file", read);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.value, "granted");

    // Granted through a symbolic link: the folder it points to opens as well.
    TempDir other;
    std::ofstream(other.path / "linked.txt") << "linked";
    // A link inside the home points at a folder elsewhere. Granting the link opens both the link
    // path and the folder it points to.
    fs::create_directory_symlink(other.path, home.path / "link");
    r = t.call("grant_folder_access", {{"path", (home.path / "link").string()}});
    ASSERT_TRUE(r.ok) << r.error;
    for (auto p : {home.path / "link" / "linked.txt", other.path / "linked.txt"}) {
      auto via = t.call("plugin:fs|read_text_file", {{"path", p.string()}});
      EXPECT_TRUE(via.ok) << p << ": " << via.error;
    }
  }
  // The block has ended, so the app is destroyed while HOME still names the temporary home.
  setenv("HOME", old_home.c_str(), 1);
}
