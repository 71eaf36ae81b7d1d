/*
 * Works out the application's per-user folders from the environment, following XDG naming. The
 * config and state folders come from their XDG variables when those hold absolute paths, and
 * otherwise from fixed places under the home folder. The documents folder is read from
 * user-dirs.dirs in the config folder, with $HOME expanded.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace varnu::shell {

namespace {

// An unset variable and one set to the empty string both give the empty string, so callers need to
// test only for emptiness.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

// XDG base folders must be absolute; anything else is ignored.
std::string xdg(const char* name, const std::string& fallback) {
  std::string v = env_or_empty(name);
  if (!v.empty() && v.front() == '/') return v;
  return fallback;
}

}  // namespace

std::string home_dir() {
  std::string h = env_or_empty("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir) return pw->pw_dir;
  }
  // With neither HOME nor a passwd home folder, the root is returned.
  return "/";
}

std::string app_config_dir(const std::string& identifier) {
  return xdg("XDG_CONFIG_HOME", home_dir() + "/.config") + "/" + identifier;
}

std::string app_log_dir(const std::string& identifier) {
  return xdg("XDG_STATE_HOME", home_dir() + "/.local/state") + "/" + identifier;
}

std::string document_dir() {
  // user-dirs.dirs holds lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
  std::string config = xdg("XDG_CONFIG_HOME", home_dir() + "/.config");
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The line must start with the key and end with a closing quote. For example,
    // XDG_DOCUMENTS_DIR="$HOME/Docs" gives $HOME/Docs, and substr(5) keeps its slash, giving
    // <home>/Docs. A value that is still relative is skipped, and the search goes on to later
    // lines.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = home_dir() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home_dir() + "/Documents";
}

}  // namespace varnu::shell
