// The shell plugin running real child processes: the named program
// "claude-local-bin" is a script the tests write under the temporary home.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

using namespace varnu;
using varnu::testing::TempHome;
using json = nlohmann::json;

namespace {

// Fixture that gives each test a fresh temporary home and a fresh plugin app; tests write their
// script at tool before calling execute, because the plugin starts the file at that path when
// asked for "claude-local-bin".
class ShellPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    tool = home.home() + "/.local/bin/claude";
    app = varnu::testing::make_plugin_app();
  }
  // Builds the {"program", "args", "options"} call for "claude-local-bin". The options key is left
  // out when null, so the plugin sees no options at all, and a wait of 60000 is passed to call so
  // that long runs such as the 4 MB test have room.
  varnu::testing::CallResult execute(const json& args, json options = nullptr) {
    json call = {{"program", "claude-local-bin"}, {"args", args}};
    if (!options.is_null()) call["options"] = options;
    return app->call("plugin:shell|execute", call, 60000);
  }

  TempHome home;
  std::string tool;
  std::unique_ptr<varnu::testing::TestApp> app;
};

}  // namespace

// The script prints each argument in brackets, then the working folder, the test variable and
// HOME, writes one line to stderr and exits 3. The expected stdout checks several things at once:
// the folder name with a space is honoured, the value "a b=c" survives its extra '=', and HOME is
// still the temporary home, so env adds to the environment rather than replacing it.
TEST_F(ShellPlugin, RunsWithArgumentsFolderAndEnvironmentAndAnswersBothOutputs) {
  TempHome::script(tool, R"(for a in "$@"; do printf '[%s]' "$a"; done
echo
pwd
echo "var=$VARNU_TEST_VAR home=$HOME"
echo "to stderr" >&2
exit 3
)");
  std::string work = home.home() + "/work dir";
  std::filesystem::create_directories(work);
  auto r = execute({"-p", "two words", "$HOME", "; rm -rf /", "*"},
                   {{"cwd", work}, {"env", {{"VARNU_TEST_VAR", "a b=c"}}}});
  ASSERT_TRUE(r.ok) << r.error;
  // A nonzero exit is still a successful call: the status comes back in code, and signal stays
  // null.
  EXPECT_EQ(r.value["code"], 3);
  EXPECT_TRUE(r.value["signal"].is_null());
  // Each argument arrives whole and untouched: no shell in between.
  EXPECT_EQ(r.value["stdout"], "[-p][two words][$HOME][; rm -rf /][*]\n" + work + "\nvar=a b=c home=" + home.home() + "\n");
  EXPECT_EQ(r.value["stderr"], "to stderr\n");
}

// The script sends SIGTERM to its own process, so there is no exit code; the answer carries the
// signal number instead, 15 for TERM.
TEST_F(ShellPlugin, ExitByASignalAnswersTheSignal) {
  TempHome::script(tool, "kill -TERM $$\n");
  auto r = execute(json::array());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value["code"].is_null());
  EXPECT_EQ(r.value["signal"], 15);
}

// 20 rounds of 200000 bytes give 4000000 bytes on each stream. If the plugin read one stream to
// its end before the other, the child would block on the other full pipe and the call would never
// finish.
TEST_F(ShellPlugin, LargeOutputsOnBothStreamsDoNotBlock) {
  // Far more than a pipe holds, written alternately to both streams.
  TempHome::script(tool, R"(i=0
while [ $i -lt 20 ]; do
  head -c 200000 /dev/zero | tr '\0' o
  head -c 200000 /dev/zero | tr '\0' e >&2
  i=$((i+1))
done
)");
  auto r = execute(json::array());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["code"], 0);
  EXPECT_EQ(r.value["stdout"].get<std::string>(), std::string(4000000, 'o'));
  EXPECT_EQ(r.value["stderr"].get<std::string>(), std::string(4000000, 'e'));
}

// PATH from options.env is used for the lookup of a bare name. Its first entry, "relative", holds
// no claude, so the search goes on to bin, where the script is found.
TEST_F(ShellPlugin, BareNamesAreLookedUpOnTheSearchPath) {
  std::string bin = home.root() + "/bin";
  TempHome::script(bin + "/claude", "echo found on the path\n");
  auto r = app->call("plugin:shell|execute",
                     {{"program", "claude"}, {"args", {"--version"}}, {"options", {{"env", {{"PATH", "relative:" + bin}}}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["stdout"], "found on the path\n");
  // Without it on the search path the program cannot be started.
  r = app->call("plugin:shell|execute",
                {{"program", "claude"}, {"args", {"--version"}}, {"options", {{"env", {{"PATH", home.root() + "/none"}}}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "failed to start claude: program claude not found");
}

TEST_F(ShellPlugin, ProgramsThatCannotStartReject) {
  // A plain file without execute permission at the local-bin path counts as not found, as the
  // second table row expects.
  TempHome::write(home.home() + "/.local/bin/claude", "not executable");
  struct Missing {
    json call;
    std::string error;
  } table[] = {
      {{{"program", "claude-homebrew"}, {"args", {"--version"}}},
       "failed to start claude-homebrew: program /opt/homebrew/bin/claude not found"},
      {{{"program", "claude-local-bin"}, {"args", {"--version"}}},
       "failed to start claude-local-bin: program $HOME/.local/bin/claude not found"},
  };
  for (const auto& m : table) {
    auto r = app->call("plugin:shell|execute", m.call);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, m.error);
  }
  // Once the script is valid, a missing working folder still stops the start, and the message is
  // the system's error text.
  TempHome::script(tool, "echo never\n");
  auto r = execute(json::array(), {{"cwd", home.home() + "/no such folder"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "failed to start claude-local-bin: No such file or directory");
}

TEST_F(ShellPlugin, MalformedArgumentsAreRejected) {
  TempHome::script(tool, "touch \"$HOME/ran\"\n");
  struct Bad {
    json args;
    const char* error;
  } table[] = {
      {json::object(), "invalid args for plugin:shell|execute: missing text key program"},
      {{{"program", 1}}, "invalid args for plugin:shell|execute: missing text key program"},
      {json::array(), "invalid args for plugin:shell|execute: the arguments must be an object"},
      {{{"program", "claude-local-bin"}, {"args", "--version"}}, "invalid args for plugin:shell|execute: args must be a list of texts"},
      {{{"program", "claude-local-bin"}, {"args", {1}}},
       "invalid args for plugin:shell|execute: args must be a list of texts without NUL characters"},
      {{{"program", "claude-local-bin"}, {"args", {std::string("a\0b", 3)}}},
       "invalid args for plugin:shell|execute: args must be a list of texts without NUL characters"},
      {{{"program", "claude-local-bin"}, {"options", 3}}, "invalid args for plugin:shell|execute: options must be an object"},
      {{{"program", "claude-local-bin"}, {"options", {{"cwd", 3}}}},
       "invalid args for plugin:shell|execute: options.cwd must be a folder path"},
      {{{"program", "claude-local-bin"}, {"options", {{"env", {{"A=B", "c"}}}}}},
       "invalid args for plugin:shell|execute: options.env must map variable names to texts"},
      {{{"program", "claude-local-bin"}, {"options", {{"env", {{"A", 1}}}}}},
       "invalid args for plugin:shell|execute: options.env must map variable names to texts"},
      {{{"program", "claude-local-bin"}, {"options", {{"env", json::array()}}}},
       "invalid args for plugin:shell|execute: options.env must be an object of texts"},
  };
  for (const auto& b : table) {
    auto r = app->call("plugin:shell|execute", b.args);
    EXPECT_FALSE(r.ok) << b.args.dump();
    EXPECT_EQ(r.error, b.error) << b.args.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/ran"));
  // Absent args and null options are an empty list and no options.
  auto r = app->call("plugin:shell|execute", {{"program", "claude-local-bin"}, {"options", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(std::filesystem::exists(home.home() + "/ran"));
}

TEST_F(ShellPlugin, OpenHandsOnlyWebMailAndPhoneAddressesToTheSystem) {
  // Accepted forms are http and https with a host, mailto: and tel:, and the scheme is matched
  // without regard to case. Rejected are other schemes, bare paths, a scheme with nothing after
  // it, and an address holding a newline.
  for (const char* ok : {"https://example.org/a?b=c", "http://localhost:8080", "mailto:a@b.c", "tel:+33123", "HTTPS://X.ORG"}) {
    auto r = app->call("plugin:shell|open", {{"path", ok}});
    EXPECT_TRUE(r.ok) << ok << ": " << r.error;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https:", "ftp://x.org",
                          "https://x.org/\nrm", "smb://host/share"}) {
    auto r = app->call("plugin:shell|open", {{"path", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.error, std::string("only web, mailto: and tel: addresses may be opened: ") + bad);
  }
  EXPECT_EQ(app->call("plugin:shell|open", {{"url", "https://x.org"}}).error,
            "invalid args for plugin:shell|open: missing text key path");
  // After drain, exactly the five accepted addresses have reached the backend; none of the refused
  // ones did.
  app->backend().drain();
  EXPECT_EQ(app->backend().opened.size(), 5u);
  EXPECT_EQ(app->call("plugin:shell|kill", {{"pid", 1}}).error, "plugin:shell|kill is not implemented on this platform");
}
