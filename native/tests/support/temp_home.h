// A temporary home folder for plugin tests: HOME and the XDG folders point into
// it while the object lives, and an App with the real permission set and the
// shell's plugins is built on top.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../../../config/app_config.h"
#include "../../../config/permissions.h"
#include "plugins/dialog_plugin.h"
#include "plugins/fs_plugin.h"
#include "plugins/path_plugin.h"
#include "plugins/shell_plugin.h"
#include "test_app.h"

namespace varnu::testing {

class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "varnu-home-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    home_ = root_ + "/home";
    std::filesystem::create_directories(home_);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "PATH"}) {
      const char* old = getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
  }
  ~TempHome() {
    for (auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }  // holds home/ and room for "outside" folders
  const std::string& home() const { return home_; }

  static void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An executable script at path.
  static void script(const std::string& path, const std::string& body) {
    write(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

 private:
  std::string root_, home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// An App over the application's real permission set with the shell's plugins
// registered (and set up) as at start-up. Build it after the TempHome.
inline std::unique_ptr<TestApp> make_plugin_app(std::shared_ptr<const shell::Acl> acl = make_permission_set()) {
  shell::Context c;
  c.identity = application_identity();
  c.acl = std::move(acl);
  auto t = std::make_unique<TestApp>(std::move(c));
  for (auto p : {shell::make_path_plugin(), shell::make_shell_plugin(), shell::make_dialog_plugin(),
                 shell::make_fs_plugin()}) {
    if (p.setup) p.setup(t->app());
    t->app().add_plugin(p);
  }
  return t;
}

}  // namespace varnu::testing
