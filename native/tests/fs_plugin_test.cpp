// The file plugin's operations on real files under a temporary home folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/temp_home.h"

using namespace varnu;
using varnu::testing::TempHome;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Fixture for the file plugin. Each test gets a fresh temporary home and a plugin app. call
// prefixes the operation with "plugin:fs|", and at builds a path below the temporary home.
class FsPlugin : public ::testing::Test {
 protected:
  void SetUp() override { app = varnu::testing::make_plugin_app(); }

  varnu::testing::CallResult call(const std::string& op, const json& args) { return app->call("plugin:fs|" + op, args); }
  // at("logs/varnu.log") gives home.home() + "/logs/varnu.log". The text is joined as written, so
  // ".." or "//" in rel pass through unchanged.
  std::string at(const std::string& rel) const { return home.home() + "/" + rel; }

  // home is declared before app, so it is constructed before, and destroyed after, the app that
  // SetUp creates.
  TempHome home;
  std::unique_ptr<varnu::testing::TestApp> app;
};

}  // namespace

TEST_F(FsPlugin, TextFilesAreWrittenAppendedAndReadBack) {
  std::string log = at("logs/varnu.log");
  // mkdir without recursive works here because its only parent, the home folder, already exists.
  ASSERT_TRUE(call("mkdir", {{"path", at("logs")}}).ok);
  EXPECT_EQ(call("exists", {{"path", log}}).value, false);
  ASSERT_TRUE(call("write_text_file", {{"path", log}, {"data", "first\n"}}).ok);
  // The second write has append true, so it adds to the first; the read back holds both lines with
  // the accented letter unchanged.
  ASSERT_TRUE(call("write_text_file", {{"path", log}, {"data", "zweite Zeile é\n"}, {"options", {{"append", true}}}}).ok);
  EXPECT_EQ(call("exists", {{"path", log}}).value, true);
  EXPECT_EQ(call("read_text_file", {{"path", log}}).value, "first\nzweite Zeile é\n");
  // With append false the earlier content is dropped. The result is checked on disk directly, not
  // through the plugin.
  ASSERT_TRUE(call("write_text_file", {{"path", log}, {"data", "anew"}, {"options", {{"append", false}}}}).ok);
  EXPECT_EQ(TempHome::read(log), "anew");
  // An empty text makes an empty file.
  ASSERT_TRUE(call("write_text_file", {{"path", at("empty")}, {"data", ""}}).ok);
  EXPECT_EQ(call("read_text_file", {{"path", at("empty")}}).value, "");
}

TEST_F(FsPlugin, BytesRoundTripAndStatDescribesFilesAndFolders) {
  json bytes = json::array();
  // The values 255 down to 0 cover every byte once, so any byte changed on the way shows up in the
  // comparison.
  for (int i = 0; i < 256; ++i) bytes.push_back(255 - i);
  ASSERT_TRUE(call("write_file", {{"path", at("blob.bin")}, {"data", bytes}}).ok);
  // Appending [0, 10] makes 256 + 2 = 258 bytes, the size that stat must report below.
  ASSERT_TRUE(call("write_file", {{"path", at("blob.bin")}, {"data", {0, 10}}, {"options", {{"append", true}}}}).ok);
  auto r = call("read_file", {{"path", at("blob.bin")}});
  ASSERT_TRUE(r.ok) << r.error;
  bytes.push_back(0);
  bytes.push_back(10);
  EXPECT_EQ(r.value, bytes);

  // before is wall-clock milliseconds since the epoch, taken after the writes. It bounds the mtime
  // that stat may report.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  struct stat st {};
  ASSERT_EQ(::stat(at("blob.bin").c_str(), &st), 0);
  // Expected mtime in milliseconds: whole seconds times 1000 plus the nanoseconds divided by
  // 1000000. For example, 12 s and 345678901 ns give 12345.
  long long mtime_ms = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  r = call("stat", {{"path", at("blob.bin")}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["isFile"], true);
  EXPECT_EQ(r.value["isDirectory"], false);
  EXPECT_EQ(r.value["size"], 258);
  EXPECT_EQ(r.value["mtime"], mtime_ms);
  // The file was written before `before` was taken, so its mtime may exceed it by no more than the
  // one second of slack given here.
  EXPECT_LE(r.value["mtime"].get<long long>(), before + 1000);
  // The home folder itself: stat reports a directory, not a file.
  r = call("stat", {{"path", home.home()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["isFile"], false);
  EXPECT_EQ(r.value["isDirectory"], true);
}

// Without recursive, mkdir fails when a parent is missing and when the folder exists. With
// recursive it makes the whole chain and accepts an existing folder, but still fails when a
// component is a file. Each error carries the path and the system's error text.
TEST_F(FsPlugin, FoldersAreMadeWithOrWithoutParentsRenamedAndRemoved) {
  EXPECT_EQ(call("mkdir", {{"path", at("a/b/c")}}).error,
            "failed to create directory " + at("a/b/c") + ": No such file or directory");
  ASSERT_TRUE(call("mkdir", {{"path", at("a/b/c")}, {"options", {{"recursive", true}}}}).ok);
  ASSERT_TRUE(call("mkdir", {{"path", at("a/b/c")}, {"options", {{"recursive", true}}}}).ok);  // exists: fine
  EXPECT_EQ(call("mkdir", {{"path", at("a/b")}}).error, "failed to create directory " + at("a/b") + ": File exists");
  TempHome::write(at("a/file"), "x");
  EXPECT_EQ(call("mkdir", {{"path", at("a/file/sub")}, {"options", {{"recursive", true}}}}).error,
            "failed to create directory " + at("a/file/sub") + ": Not a directory");
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));

  TempHome::write(at("a/b/c/old.txt"), "moved");
  // rename moves a file into another folder. The old name must be gone afterwards.
  ASSERT_TRUE(call("rename", {{"oldPath", at("a/b/c/old.txt")}, {"newPath", at("a/new.txt")}}).ok);
  EXPECT_EQ(TempHome::read(at("a/new.txt")), "moved");
  EXPECT_FALSE(fs::exists(at("a/b/c/old.txt")));
  // Renaming the now-missing source fails, and the message names both paths.
  EXPECT_EQ(call("rename", {{"oldPath", at("a/b/c/old.txt")}, {"newPath", at("a/x")}}).error,
            "failed to rename " + at("a/b/c/old.txt") + " to " + at("a/x") + ": No such file or directory");

  // A plain remove refuses a folder that still has content, but removes a single file.
  EXPECT_EQ(call("remove", {{"path", at("a")}}).error, "failed to remove " + at("a") + ": Directory not empty");
  ASSERT_TRUE(call("remove", {{"path", at("a/new.txt")}}).ok);
  EXPECT_FALSE(fs::exists(at("a/new.txt")));
  // Recursive removal takes the folder's dot-named content with it, and does not
  // follow a symbolic link out of the folder.
  TempHome::write(at("a/b/.hidden/x"), "x");
  // keep lies under home.root(), beside the home folder rather than inside it, so the link below
  // points out of the temporary home.
  TempHome::write(home.root() + "/keep/kept.txt", "kept");
  fs::create_directory_symlink(home.root() + "/keep", at("a/b/link"));
  ASSERT_TRUE(call("remove", {{"path", at("a")}, {"options", {{"recursive", true}}}}).ok);
  EXPECT_FALSE(fs::exists(at("a")));
  EXPECT_EQ(TempHome::read(home.root() + "/keep/kept.txt"), "kept");
  // Once the folder is gone, a plain remove reports it as missing.
  EXPECT_EQ(call("remove", {{"path", at("a")}}).error, "failed to remove " + at("a") + ": No such file or directory");
}

TEST_F(FsPlugin, FailuresAnswerClearTexts) {
  TempHome::write(at("dir/f"), "x");
  struct Failure {
    const char* op;
    json args;
    std::string error;
  } table[] = {
      {"read_text_file", {{"path", at("missing.txt")}}, "failed to read file " + at("missing.txt") + ": No such file or directory"},
      {"read_file", {{"path", at("dir")}}, "failed to read file " + at("dir") + ": Is a directory"},
      {"write_text_file", {{"path", at("nowhere/x.txt")}, {"data", "x"}},
       "failed to write file " + at("nowhere/x.txt") + ": No such file or directory"},
      {"write_file", {{"path", at("dir")}, {"data", {1}}}, "failed to write file " + at("dir") + ": Is a directory"},
      {"stat", {{"path", at("missing")}}, "failed to get information about " + at("missing") + ": No such file or directory"},
  };
  // Each failing call must have ok false and the exact message. The message names the operation,
  // the path and the system's error text.
  for (const auto& f : table) {
    auto r = call(f.op, f.args);
    EXPECT_FALSE(r.ok) << f.op;
    EXPECT_EQ(r.error, f.error) << f.op;
  }
}

// Each row is malformed in one way. A non-text value counts as a missing text key. Byte lists must
// hold whole numbers from 0 to 255, so 256, -1 and 1.5 are refused alike.
TEST_F(FsPlugin, MalformedArgumentsAreRejectedAndChangeNothing) {
  std::string p = at("target.txt");
  TempHome::write(p, "original");
  struct Bad {
    const char* op;
    json args;
    const char* error;
  } table[] = {
      {"exists", json::object(), "invalid args for plugin:fs|exists: missing text key path"},
      {"exists", {{"path", 7}}, "invalid args for plugin:fs|exists: missing text key path"},
      {"exists", json::array({p}), "invalid args for plugin:fs|exists: the arguments must be an object"},
      {"read_text_file", nullptr, "invalid args for plugin:fs|read_text_file: the arguments must be an object"},
      {"write_text_file", {{"path", p}}, "invalid args for plugin:fs|write_text_file: missing text key data"},
      {"write_text_file", {{"path", p}, {"data", {1, 2}}}, "invalid args for plugin:fs|write_text_file: missing text key data"},
      {"write_text_file", {{"path", p}, {"data", "x"}, {"options", "append"}},
       "invalid args for plugin:fs|write_text_file: options must be an object"},
      {"write_text_file", {{"path", p}, {"data", "x"}, {"options", {{"append", "yes"}}}},
       "invalid args for plugin:fs|write_text_file: options.append must be true or false"},
      {"write_file", {{"path", p}, {"data", "text"}}, "invalid args for plugin:fs|write_file: data must be a list of byte values"},
      {"write_file", {{"path", p}, {"data", {1, 256}}},
       "invalid args for plugin:fs|write_file: data must be a list of byte values (0 to 255)"},
      {"write_file", {{"path", p}, {"data", {-1}}},
       "invalid args for plugin:fs|write_file: data must be a list of byte values (0 to 255)"},
      {"write_file", {{"path", p}, {"data", {1.5}}},
       "invalid args for plugin:fs|write_file: data must be a list of byte values (0 to 255)"},
      {"remove", {{"path", p}, {"options", {{"recursive", 1}}}},
       "invalid args for plugin:fs|remove: options.recursive must be true or false"},
      {"rename", {{"oldPath", p}}, "invalid args for plugin:fs|rename: missing text key newPath"},
      {"rename", {{"path", p}, {"newPath", p}}, "invalid args for plugin:fs|rename: missing text key oldPath"},
  };
  // The arguments are dumped into the failure message because several rows share an operation
  // name.
  for (const auto& b : table) {
    auto r = call(b.op, b.args);
    EXPECT_FALSE(r.ok) << b.op << " " << b.args.dump();
    EXPECT_EQ(r.error, b.error) << b.op << " " << b.args.dump();
  }
  // Several rows name target.txt with a write or remove operation, yet the file keeps its original
  // text.
  EXPECT_EQ(TempHome::read(p), "original");
}

TEST_F(FsPlugin, FileWorkRunsOffTheMainThread) {
  // A FIFO blocks its reader until a writer comes: if the read ran on the main
  // thread, the call below it could never be answered.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // The read is issued from its own thread and waits there until the write below opens the pipe
  // for writing.
  std::thread reader([&] {
    auto r = call("read_text_file", {{"path", at("pipe")}});
    EXPECT_EQ(r.value, "through the pipe");
  });
  auto r = call("write_text_file", {{"path", at("pipe")}, {"data", "through the pipe"}});
  EXPECT_TRUE(r.ok) << r.error;
  // The join comes after the write, so the reader's check of the text it received is finished
  // before the test ends.
  reader.join();
}

// AppLog resolves below ~/.local/state. There, other paths below a dot-named folder are refused,
// but the log folder can be made, appended to and renamed within.
TEST_F(FsPlugin, TheApplicationLogFolderIsReachableThoughBelowADotNamedFolder) {
  auto dir = app->call("plugin:path|resolve_directory", {{"directory", "AppLog"}});
  ASSERT_TRUE(dir.ok) << dir.error;
  std::string log = dir.value.get<std::string>() + "/varnu.log";
  // dir.value is the JSON string from the path plugin, passed on directly as the path.
  ASSERT_TRUE(call("mkdir", {{"path", dir.value}, {"options", {{"recursive", true}}}}).ok);
  ASSERT_TRUE(call("write_text_file", {{"path", log}, {"data", "line\n"}, {"options", {{"append", true}}}}).ok);
  // Both log and log.1 lie inside the log folder, so the rename passes the check for both of its
  // paths.
  ASSERT_TRUE(call("rename", {{"oldPath", log}, {"newPath", log + ".1"}}).ok);
  EXPECT_EQ(TempHome::read(log + ".1"), "line\n");
  // Its neighbours below ~/.local stay out of reach.
  std::string other = home.home() + "/.local/state/other.log";
  // other.log sits right beside app.varnu in the same state folder, yet it is refused.
  EXPECT_EQ(call("write_text_file", {{"path", other}, {"data", "x"}}).error, "forbidden path: " + other);
}
