// The permission set: which operations, programs and paths the page may reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "file_scope.h"
#include "fs_scope.h"
#include "path_match.h"
#include "support/temp_home.h"

using namespace varnu;
using varnu::testing::TempHome;
using json = nlohmann::json;

namespace {

// Replaces each occurrence from left to right, resuming the search after the inserted text, so
// inserted text is not rescanned. For example, "{P}/{P}" with {P} → "/x" gives "/x//x".
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
  return s;
}

// What a case expects: "ok", "ok:<value as JSON>" or the exact rejection text.
struct Case {
  // A case names the operation, its JSON arguments and the expected result. The placeholders {P},
  // {O}, {UH} and {H} in arguments and results are replaced by fill before use.
  const char* name;
  const char* args;
  const char* expect;
};

class Permissions : public ::testing::Test {
 protected:
  // The project inside the home gets a top-level .gitignore, a .git folder, a source file and a
  // workspace below .varnu. The outside folder lies beside the home, not in it.
  void SetUp() override {
    project = home.home() + "/proj";
    outside = home.root() + "/outside";
    TempHome::write(project + "/.gitignore", "node_modules/\n");
    TempHome::write(project + "/.git/MERGE_HEAD", "abc\n");
    TempHome::write(project + "/src/main.c", "int main;\n");
    TempHome::write(project + "/.varnu/workspaces/t1/package.json", "{}");
    TempHome::write(outside + "/notes.txt", "outside\n");
    TempHome::write(outside + "/.gitignore", "x\n");
    app = varnu::testing::make_plugin_app();
  }

  // {UH} is the home path in upper case. toupper in the default C locale changes only ASCII
  // letters.
  std::string fill(const std::string& s) const {
    std::string upper = home.home();
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return replace_all(replace_all(replace_all(replace_all(s, "{P}", project), "{O}", outside), "{UH}", upper),
                       "{H}", home.home());
  }

  // "ok" requires success only. A result starting with "ok:" parses the rest as JSON and compares
  // it with the value. Anything else must equal the error exactly.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + c.args);
      auto r = app->call(c.name, json::parse(fill(c.args)));
      std::string expect = fill(c.expect);
      if (expect == "ok") {
        EXPECT_TRUE(r.ok) << r.error;
      } else if (expect.rfind("ok:", 0) == 0) {
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value, json::parse(expect.substr(3)));
      } else {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, expect);
      }
    }
  }

  TempHome home;
  std::string project, outside;
  std::unique_ptr<varnu::testing::TestApp> app;
};

}  // namespace

// ** spans any number of components, none included, but no wildcard matches a component starting
// with a dot unless the pattern spells the dot. * and ? stay within one component. ASCII letters
// match regardless of case, é and É do not. A backslash makes a wildcard literal. Relative
// patterns or paths never match.
TEST(PathMatch, ComponentsWildcardsDotsAndCase) {
  struct M {
    const char* pattern;
    const char* path;
    bool match;
  } table[] = {
      {"/h/**", "/h", true},
      {"/h/**", "/h/a/b/c.txt", true},
      {"/h/**", "/h/a/.git/config", false},
      {"/h/**", "/h/.bashrc", false},
      {"/h/**/.*", "/h/proj/.gitignore", true},
      {"/h/**/.*", "/h/.profile", true},
      {"/h/**/.*", "/h/proj/.git/MERGE_HEAD", false},
      {"/h/**/.*", "/h/.ssh/.keep", false},
      {"/h/**/.varnu/**", "/h/p/.varnu/workspaces/id/package.json", true},
      {"/h/**/.varnu/**", "/h/p/.varnu", true},
      {"/h/**/.varnu/**", "/h/p/.varnu/w/.git", false},
      {"/h/*.txt", "/h/a.txt", true},
      {"/h/*.txt", "/h/a/b.txt", false},
      {"/h/*", "/h/.txt", false},
      {"/h/?b", "/h/ab", true},
      {"/h/?b", "/h/.b", false},
      {"/h/a?c", "/h/a/c", false},
      {"/Home/User/**", "/home/user/x", true},
      {"/home/user/é", "/home/user/É", false},
      {"/h/**/x", "/h/x", true},
      {"/h/**/x", "/h/a/b/x", true},
      {"/h/a*b*c", "/h/aXXbYYc", true},
      {"/h/a*b*c", "/h/aXXbYY", false},
      {"/h/\\*", "/h/*", true},
      {"/h/\\*", "/h/a", false},
      {"relative/**", "/relative/x", false},
      // the path is normalised before it is compared
      {"/h/**/.*", "/h/..", false},
      {"/h/**/.*", "/h/proj/..", false},
      {"/h/**", "/h/a/../../etc", false},
      {"/h/**", "/h//a///b/./c", true},
      {"/h/**", "h/a", false},
  };
  // Rows with "..", "." or repeated slashes are normalised first. "/h/a/../../etc" becomes "/etc",
  // outside /h; "/h/proj/.." becomes "/h", which has no dot component.
  for (const auto& m : table) {
    EXPECT_EQ(shell::path_matches(m.pattern, m.path), m.match) << m.pattern << " vs " << m.path;
  }
}

// Repeated slashes, "." and a trailing slash are dropped, and ".." is resolved by text alone and
// stops at the root, so "/a/../.." gives "/". Empty, relative and NUL-containing input is refused.
// The NUL row is built with length 4 to keep the byte.
TEST(PathMatch, NormalisationRefusesRelativeAndNulPaths) {
  struct N {
    std::string in;
    const char* out;  // null when refused
  } table[] = {
      {"/a/b/../c/./d//e/", "/a/c/d/e"}, {"/..", "/"}, {"/a/../..", "/"}, {"//", "/"},
      {"a/b", nullptr},                  {"", nullptr}, {std::string("/a\0b", 4), nullptr}, {"./a", nullptr},
  };
  for (const auto& n : table) {
    std::string out;
    bool ok = shell::normalize_absolute_path(n.in, out);
    EXPECT_EQ(ok, n.out != nullptr) << n.in;
    if (n.out) {
      EXPECT_EQ(out, n.out);
    }
  }
  // A folder name with wildcard characters stays literal once escaped.
  EXPECT_TRUE(shell::path_matches(shell::escape_glob("/t/we*rd?") + "/**", "/t/we*rd?/x"));
  EXPECT_FALSE(shell::path_matches(shell::escape_glob("/t/we*rd?") + "/**", "/t/weXXrd!/x"));
}

// The application set holds 134 operations. Each is allowed only for a caller labelled "main"
// whose second field is true. Names must match exactly, so a change of case, a trailing space or
// an unlisted name is refused.
TEST(PermissionSetData, AllowsTheListedOperationsForTheMainWindowOnly) {
  auto set = make_application_permissions();
  EXPECT_EQ(set->operations().size(), 134u);
  const shell::Caller main{"main", true};
  for (const char* op : {"plugin:fs|read_text_file", "plugin:shell|execute", "plugin:sql|select",
                         "plugin:path|resolve_directory", "plugin:window|close", "plugin:event|listen",
                         "plugin:menu|set_as_help_menu_for_nsapp", "plugin:app|shell_version"}) {
    EXPECT_TRUE(set->allows(op, main)) << op;
    EXPECT_FALSE(set->allows(op, {"other", true})) << op;
    EXPECT_FALSE(set->allows(op, {"main", false})) << op;
  }
  for (const char* op : {"plugin:fs|size", "plugin:fs|READ_FILE", "plugin:shell|execute ", "plugin:sql",
                         "spawn_claude_cli", "plugin:http|fetch", ""}) {
    EXPECT_FALSE(set->allows(op, main)) << op;
  }
  // Seven scopes; 19 programs for execute; four spawnable names, all forms of claude. read_file's
  // paths are kept with $HOME unexpanded, and mkdir has 8 allow patterns.
  EXPECT_EQ(set->scopes().size(), 7u);
  EXPECT_EQ(set->programs("plugin:shell|execute").size(), 19u);
  std::set<std::string> spawnable;
  for (auto& p : set->programs("plugin:shell|spawn")) spawnable.insert(p.name);
  EXPECT_EQ(spawnable, (std::set<std::string>{"claude", "claude-local-bin", "claude-usr-local", "claude-homebrew"}));
  EXPECT_EQ(set->paths("plugin:fs|read_file").allow, (std::vector<std::string>{"$HOME", "$HOME/**"}));
  EXPECT_EQ(set->paths("plugin:fs|mkdir").allow.size(), 8u);
}

TEST_F(Permissions, EdgeCasesOfProgramsAndPaths) {
  // Rules differ per operation. .gitignore is readable as text but not through read_file. exists,
  // stat and write_file get different answers below .varnu. Upper-case home still matches, and a
  // missing file gives ok:false. The errors quote the path as given, not as normalised.
  run({
      // programs
      {"plugin:shell|which", R"({})", "Command plugin:shell|which not allowed by ACL"},
      {"plugin:shell|execute", R"({"program":"which","args":["git"]})",
       "program not allowed on the configured shell scope: which"},
      {"plugin:shell|execute", R"({"program":"/usr/bin/git","args":["--version"]})",
       "program not allowed on the configured shell scope: /usr/bin/git"},
      {"plugin:shell|spawn", R"({"program":"git-ops","args":["status"]})",
       "program not allowed on the configured shell scope: git-ops"},
      {"plugin:shell|spawn", R"({"program":"claude","args":[]})",
       "plugin:shell|spawn is not implemented on this platform"},
      // the .gitignore at the top of a project
      {"plugin:fs|exists", R"({"path":"{P}/.gitignore"})", "ok:true"},
      {"plugin:fs|read_text_file", R"({"path":"{P}/.gitignore"})", R"(ok:"node_modules/\n")"},
      {"plugin:fs|read_file", R"({"path":"{P}/.gitignore"})", "forbidden path: {P}/.gitignore"},
      {"plugin:fs|exists", R"({"path":"{P}/.git/MERGE_HEAD"})", "forbidden path: {P}/.git/MERGE_HEAD"},
      {"plugin:fs|read_text_file", R"({"path":"{P}/src/main.c"})", R"(ok:"int main;\n")"},
      {"plugin:fs|read_file", R"({"path":"{P}/src/main.c"})", "ok"},
      // below .varnu
      {"plugin:fs|mkdir", R"({"path":"{P}/.varnu/workspaces","options":{"recursive":true}})", "ok"},
      {"plugin:fs|exists", R"({"path":"{P}/.varnu/workspaces/t1/package.json"})", "ok:true"},
      {"plugin:fs|stat", R"({"path":"{P}/.varnu/workspaces"})", "forbidden path: {P}/.varnu/workspaces"},
      {"plugin:fs|write_file", R"({"path":"{P}/.varnu/x","data":[1]})", "forbidden path: {P}/.varnu/x"},
      // the home folder in other letters
      {"plugin:fs|exists", R"({"path":"{UH}/proj/missing.txt"})", "ok:false"},
      // "..", "." and relative paths
      {"plugin:fs|exists", R"({"path":"{H}/.."})", "forbidden path: {H}/.."},
      {"plugin:fs|write_text_file", R"({"path":"{H}/../escaped.txt","data":"x"})",
       "forbidden path: {H}/../escaped.txt"},
      {"plugin:fs|remove", R"({"path":"{P}/../..","options":{"recursive":true}})", "forbidden path: {P}/../.."},
      {"plugin:fs|remove", R"({"path":"{H}/","options":{"recursive":true}})", "forbidden path: {H}/"},
      {"plugin:fs|remove", R"({"path":"{P}/..","options":{"recursive":true}})", "forbidden path: {P}/.."},
      {"plugin:fs|read_text_file", R"({"path":"{P}/./src/../.gitignore"})", R"(ok:"node_modules/\n")"},
      {"plugin:fs|exists", R"({"path":"{H}//proj///.gitignore"})", "ok:true"},
      {"plugin:fs|exists", R"({"path":"proj/.gitignore"})", "forbidden path: proj/.gitignore"},
      {"plugin:fs|exists", R"({"path":""})", "forbidden path: "},
      // operations outside the set, and allowed ones this platform does not carry out
      {"plugin:fs|size", R"({"path":"{P}/src/main.c"})", "Command plugin:fs|size not allowed by ACL"},
      {"plugin:fs|read_dir", R"({"path":"{P}"})", "plugin:fs|read_dir is not implemented on this platform"},
      {"plugin:tray|new", R"({})", "plugin:tray|new is not implemented on this platform"},
  });
  // No file appeared beside the home, and the recursive removes left the project in place.
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/escaped.txt"));
  EXPECT_TRUE(std::filesystem::exists(project + "/src/main.c"));
}

TEST_F(Permissions, NulBytesInAPathAreRefused) {
  // A NUL byte follows ".gitignore". Only the start of the error is checked, since the rest of the
  // message after the NUL is not fixed here.
  json args = {{"path", project + std::string("/.gitignore\0.txt", 16)}};
  auto r = app->call("plugin:fs|write_text_file", {{"path", args["path"]}, {"data", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("forbidden path: " + project + "/.gitignore", 0), 0u) << r.error;
  // The refused write left .gitignore unchanged.
  EXPECT_EQ(TempHome::read(project + "/.gitignore"), "node_modules/\n");
}

TEST_F(Permissions, GitProbeAndGitOperationsRunGit) {
  // "git" runs with its fixed "--version" whatever it is asked for.
  for (json args : {json::array({"--version"}), json::array({"init", home.home() + "/never"})}) {
    auto r = app->call("plugin:shell|execute", {{"program", "git"}, {"args", args}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["code"], 0);
    EXPECT_EQ(r.value["stdout"].get<std::string>().rfind("git version ", 0), 0u);
  }
  // No folder named never exists, so the init request did not run.
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/never"));
  // "git-ops" passes any list on.
  auto r = app->call("plugin:shell|execute", {{"program", "git-ops"}, {"args", {"init", "-q", project}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["code"], 0) << r.value.dump();
  // .git/HEAD now exists, but the file plugin still refuses it.
  EXPECT_TRUE(app->call("plugin:fs|exists", {{"path", project + "/.git/HEAD"}}).error.rfind("forbidden", 0) == 0);
  r = app->call("plugin:shell|execute",
                {{"program", "git-ops"}, {"args", {"rev-parse", "--is-inside-work-tree"}}, {"options", {{"cwd", project}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["stdout"], "true\n");
}

TEST_F(Permissions, AFolderOutsideHomeIsReachableOnlyOnceGrantedAndNeverItsDotNames) {
  struct Op {
    const char* name;
    json args;
  };
  // Six operations on one path. mkdir uses path + "-dir", so it creates a new entry instead of
  // failing on the existing file.
  auto ops = [&](const std::string& path) {
    return std::vector<Op>{{"plugin:fs|exists", {{"path", path}}},
                           {"plugin:fs|read_text_file", {{"path", path}}},
                           {"plugin:fs|read_file", {{"path", path}}},
                           {"plugin:fs|stat", {{"path", path}}},
                           {"plugin:fs|write_text_file", {{"path", path}, {"data", "y"}, {"options", {{"append", true}}}}},
                           {"plugin:fs|mkdir", {{"path", path + "-dir"}}}};
  };
  for (auto& op : ops(outside + "/notes.txt")) {
    auto r = app->call(op.name, op.args);
    EXPECT_EQ(r.error, "forbidden path: " + op.args["path"].get<std::string>()) << op.name;
  }
  auto scope = app->app().state().get<shell::FsScope>();
  ASSERT_TRUE(scope);
  std::string error;
  // The scope is the FsScope held in the app's state. The grant covers everything below outside.
  ASSERT_TRUE(scope->allow_directory(outside, true, error)) << error;
  ASSERT_TRUE(scope->allow_directory(outside, true, error)) << error;  // twice is fine
  for (auto& op : ops(outside + "/notes.txt")) {
    auto r = app->call(op.name, op.args);
    EXPECT_TRUE(r.ok) << op.name << ": " << r.error;
  }
  // The appending write added "y" to the original "outside\n".
  EXPECT_EQ(TempHome::read(outside + "/notes.txt"), "outside\ny");
  // Below the granted folder, names starting with a dot stay refused for every operation, existing
  // or not.
  for (const std::string& dot : {outside + "/.gitignore", outside + "/.varnu-test-1", outside + "/.git/HEAD",
                                 outside + "/.varnu/workspaces"}) {
    for (auto& op : ops(dot)) {
      auto r = app->call(op.name, op.args);
      EXPECT_EQ(r.error, "forbidden path: " + op.args["path"].get<std::string>()) << op.name;
    }
  }
  // The refused append did not create .varnu-test-1.
  EXPECT_FALSE(std::filesystem::exists(outside + "/.varnu-test-1"));
  // The parent of the granted folder stays out of reach.
  EXPECT_EQ(app->call("plugin:fs|exists", {{"path", outside + "/.."}}).error, "forbidden path: " + outside + "/..");
  EXPECT_FALSE(scope->allow_directory("relative/folder", true, error));
}

TEST_F(Permissions, ASymbolicLinkFollowedByDotDotCannotLeaveTheCheckedPath) {
  // home/link -> outside; "home/link/../x" is checked and written as "home/x".
  std::filesystem::create_directory_symlink(outside, home.home() + "/link");
  // The file is written to the checked path: the ".." is removed from the text before the file is
  // opened, not resolved through the link.
  auto r = app->call("plugin:fs|write_text_file", {{"path", home.home() + "/link/../x.txt"}, {"data", "in"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(TempHome::read(home.home() + "/x.txt"), "in");
  // root/x.txt is where the path would lead if ".." were taken after following the link, since
  // outside is root/outside.
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/x.txt"));
}

TEST_F(Permissions, RefusalsComeBeforeArgumentDecoding) {
  // Scope and program checks come before the arguments are decoded, so a bad data value or args
  // type still yields the refusal. rename checks both paths, and either one being refused stops
  // it.
  run({
      {"plugin:fs|write_file", R"({"path":"{O}/notes.txt","data":"not bytes"})", "forbidden path: {O}/notes.txt"},
      {"plugin:shell|execute", R"({"program":"which","args":"not a list"})",
       "program not allowed on the configured shell scope: which"},
      {"plugin:fs|rename", R"({"oldPath":"{P}/src/main.c","newPath":"{O}/stolen.c"})", "forbidden path: {O}/stolen.c"},
      {"plugin:fs|rename", R"({"oldPath":"{P}/.gitignore","newPath":"{P}/gitignore"})", "forbidden path: {P}/.gitignore"},
  });
  // Neither rename took place: main.c is still there and stolen.c was not created.
  EXPECT_TRUE(std::filesystem::exists(project + "/src/main.c"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/stolen.c"));
}

TEST(FileScopeVariables, DocumentsFolderPatternsAndUnknownHome) {
  auto set = make_permission_set();
  // Home is "/home/u" and the documents folder is "/data/docs". Documents allow a narrower set of
  // operations than home, and dot-named folders there stay refused.
  shell::FileScope scope(set, "/home/u", "/data/docs");
  EXPECT_TRUE(scope.is_allowed("mkdir", "/data/docs/p/.varnu/workspaces"));
  EXPECT_TRUE(scope.is_allowed("write_text_file", "/data/docs/p/.gitignore"));
  EXPECT_FALSE(scope.is_allowed("stat", "/data/docs/p/x"));  // only the five operations reach documents
  EXPECT_FALSE(scope.is_allowed("exists", "/data/docs/.x/y"));
  // A home folder whose name holds wildcard characters matches only itself.
  shell::FileScope odd(set, "/home/*", "");
  EXPECT_TRUE(odd.is_allowed("stat", "/home/*/a"));
  EXPECT_FALSE(odd.is_allowed("stat", "/home/bob/a"));
  // No home folder: nothing of $HOME is reachable.
  shell::FileScope none(set, "", "");
  EXPECT_FALSE(none.is_allowed("stat", "/anything"));
  // An ACL without scopes reaches nothing.
  shell::FileScope bare(varnu::testing::allow_all_acl(), "/home/u", "/home/u/Documents");
  EXPECT_FALSE(bare.is_allowed("stat", "/home/u/a"));
}
