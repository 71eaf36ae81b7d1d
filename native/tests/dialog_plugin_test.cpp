// The dialog plugin over the test backend's dialogs, and the path plugin's folders.
#include <gtest/gtest.h>

#include "support/temp_home.h"

using namespace varnu;
using varnu::testing::TempHome;
using json = nlohmann::json;

// The picker's answer comes from the test backend's folder_answer. A nullopt answer gives null. A
// list gives its first entry when multiple is false, or the whole list when multiple is true.
TEST(DialogPlugin, TheFolderPickerAnswersAPathAListOrNull) {
  TempHome home;
  auto t = varnu::testing::make_plugin_app();
  json options = {{"directory", true}, {"multiple", false}, {"title", "Sélectionner un dossier projet"}};
  // With no folder chosen, the call still succeeds: the cancelled picker is an ok result whose
  // value is null, not an error.
  t->backend().folder_answer = std::nullopt;
  auto r = t->call("plugin:dialog|open", {{"options", options}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  // Two folders with multiple false: only the first, "/home/u/proj", comes back, as a plain string
  // rather than a one-element list.
  t->backend().folder_answer = std::vector<std::string>{"/home/u/proj", "/home/u/other"};
  r = t->call("plugin:dialog|open", {{"options", options}});
  EXPECT_EQ(r.value, "/home/u/proj");
  options["multiple"] = true;
  r = t->call("plugin:dialog|open", {{"options", options}});
  EXPECT_EQ(r.value, json::array({"/home/u/proj", "/home/u/other"}));
  // drain() runs before dialog_log is read so that the dialogs shown so far are in the log; each
  // open is logged as "open:" plus the title from the caller's options.
  t->backend().drain();
  EXPECT_EQ(t->backend().dialog_log.front(), "open:Sélectionner un dossier projet");
}

// message, confirm and ask are each logged as "kind:title:text". With no title, or with options
// set to null, the title is "Varnu". ask is logged as a confirm and answers with confirm_answer.
TEST(DialogPlugin, MessagesAndQuestionsUseTheCallersTitle) {
  TempHome home;
  auto t = varnu::testing::make_plugin_app();
  EXPECT_TRUE(t->call("plugin:dialog|message", {{"message", "Saved"}}).value.is_null());
  t->backend().confirm_answer = false;
  EXPECT_EQ(t->call("plugin:dialog|confirm", {{"message", "Delete?"}, {"options", {{"title", "Confirm"}}}}).value, false);
  t->backend().confirm_answer = true;
  EXPECT_EQ(t->call("plugin:dialog|ask", {{"message", "Go on?"}, {"options", nullptr}}).value, true);
  t->backend().drain();
  EXPECT_EQ(t->backend().dialog_log,
            (std::vector<std::string>{"message:Varnu:Saved", "confirm:Confirm:Delete?", "confirm:Varnu:Go on?"}));
  // One malformed call per row: the operation name after "plugin:dialog|", its arguments and the
  // exact error text expected.
  struct Bad {
    const char* op;
    json args;
    const char* error;
  } table[] = {
      {"message", json::object(), "invalid args for plugin:dialog|message: missing text key message"},
      {"confirm", {{"message", 3}}, "invalid args for plugin:dialog|confirm: missing text key message"},
      {"ask", {{"message", "x"}, {"options", {{"title", 1}}}}, "invalid args for plugin:dialog|ask: options.title must be text"},
      {"open", {{"options", "folder"}}, "invalid args for plugin:dialog|open: options must be an object"},
      {"open", {{"options", {{"directory", "yes"}}}}, "invalid args for plugin:dialog|open: options.directory must be true or false"},
      {"open", "x", "invalid args for plugin:dialog|open: the arguments must be an object"},
      {"save", json::object(), "plugin:dialog|save is not implemented on this platform"},
  };
  // Each row must fail with exactly its text. The message names the operation and the first check
  // that failed. save is refused as not implemented.
  for (const auto& b : table) {
    EXPECT_EQ(t->call(std::string("plugin:dialog|") + b.op, b.args).error, b.error) << b.op;
  }
  t->backend().drain();
  // Still three entries after the table, so none of the refused calls reached the backend's
  // dialogs.
  EXPECT_EQ(t->backend().dialog_log.size(), 3u);
}

// AppLog and AppConfig resolve below the temporary home, under .local/state and .config, with
// "app.varnu" appended to each.
TEST(PathPlugin, ResolvesTheApplicationFolders) {
  TempHome home;
  auto t = varnu::testing::make_plugin_app();
  EXPECT_EQ(t->call("plugin:path|resolve_directory", {{"directory", "AppLog"}}).value,
            home.home() + "/.local/state/app.varnu");
  EXPECT_EQ(t->call("plugin:path|resolve_directory", {{"directory", "AppConfig"}}).value,
            home.home() + "/.config/app.varnu");
  // From here on, AppLog is built from XDG_STATE_HOME instead of from the home folder.
  setenv("XDG_STATE_HOME", (home.root() + "/state").c_str(), 1);
  EXPECT_EQ(t->call("plugin:path|resolve_directory", {{"directory", "AppLog"}}).value, home.root() + "/state/app.varnu");
  // The two failures differ in kind. A text name passes argument decoding and fails in the lookup,
  // while the number 17 fails decoding as a missing text key.
  EXPECT_EQ(t->call("plugin:path|resolve_directory", {{"directory", "Nowhere"}}).error, "unknown directory: Nowhere");
  EXPECT_EQ(t->call("plugin:path|resolve_directory", {{"directory", 17}}).error,
            "invalid args for plugin:path|resolve_directory: missing text key directory");
  // join is refused as not implemented, although its arguments are well formed.
  EXPECT_EQ(t->call("plugin:path|join", {{"paths", {"a", "b"}}}).error, "plugin:path|join is not implemented on this platform");
}
