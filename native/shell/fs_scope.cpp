/*
 * Implements the file plugin's scope. is_allowed normalises the path, then checks three things in
 * order: the permission set's deny patterns for "plugin:fs|<operation>", its allow patterns, and
 * last the folders granted through allow_directory. $HOME and $DOCUMENT are expanded on every
 * check. The granted list is the only state that changes and is guarded by the mutex.
 * ensure_file_scope creates one shared instance per app.
 */
#include <algorithm>

#include "file_scope.h"
#include "path_match.h"
#include "paths.h"

namespace varnu::shell {

namespace {

std::string normal_or_empty(const std::string& path) {
  std::string out;
  return normalize_absolute_path(path, out) ? out : std::string();
}

// Replaces a leading variable; the folder is escaped so its name stays literal.
bool substitute(const std::string& pattern, const char* var, const std::string& value, std::string& out) {
  std::string v(var);
  if (pattern.compare(0, v.size(), v) != 0) return false;
  if (pattern.size() > v.size() && pattern[v.size()] != '/') return false;
  out = value.empty() ? std::string() : escape_glob(value) + pattern.substr(v.size());
  return true;
}

}  // namespace

FileScope::FileScope(std::shared_ptr<const Acl> acl, std::string home, std::string document)
    : acl_(std::move(acl)), home_(normal_or_empty(home)), document_(normal_or_empty(document)) {
  // Only a PluginScopes permission set supplies patterns; any other kind leaves scopes_ null, so
  // only runtime grants apply.
  scopes_ = acl_ ? dynamic_cast<const PluginScopes*>(acl_.get()) : nullptr;
}

std::string FileScope::expand(const std::string& pattern) const {
  std::string out;
  if (substitute(pattern, "$HOME", home_, out)) return out;
  if (substitute(pattern, "$DOCUMENT", document_, out)) return out;
  if (!pattern.empty() && pattern[0] == '$') return {};  // unknown variable: never matches
  return pattern;
}

bool FileScope::allow_directory(const std::string& path, bool recursive, std::string& error) {
  std::string normal;
  if (!normalize_absolute_path(path, normal)) {
    error = "the folder to allow must be an absolute path: " + path;
    return false;
  }
  std::string self = escape_glob(normal);
  std::string below = (normal == "/" ? std::string() : self) + (recursive ? "/**" : "/*");
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& p : {self, below}) {
    if (std::find(granted_.begin(), granted_.end(), p) == granted_.end()) granted_.push_back(p);
  }
  return true;
}

bool FileScope::is_allowed(const std::string& operation, const std::string& path) const {
  std::string normal;
  if (!normalize_absolute_path(path, normal)) return false;
  PathPatterns patterns;
  if (scopes_) patterns = scopes_->paths("plugin:fs|" + operation);
  // Deny patterns are checked first, so they override both allow patterns and runtime grants.
  for (const auto& d : patterns.deny) {
    std::string p = expand(d);
    if (!p.empty() && path_matches(p, normal)) return false;
  }
  for (const auto& a : patterns.allow) {
    std::string p = expand(a);
    if (!p.empty() && path_matches(p, normal)) return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& g : granted_) {
    if (path_matches(g, normal)) return true;
  }
  return false;
}

std::shared_ptr<FsScope> ensure_file_scope(App& app) {
  if (auto existing = app.state().get<FsScope>()) return existing;
  std::shared_ptr<FsScope> scope = std::make_shared<FileScope>(app.context().acl, home_dir(), document_dir());
  // The interface writes varnu.log into the application's own log folder. On macOS it lies
  // under $HOME/**; on Linux it is below the dot-named ~/.local/state, which $HOME/** skips.
  const std::string& identifier = app.context().identity.identifier;
  // Without an identifier no log folder is known, so nothing extra is granted.
  if (!identifier.empty()) {
    std::string ignored;
    scope->allow_directory(app_log_dir(identifier), true, ignored);
  }
  app.state().manage<FsScope>(scope);
  // Another thread may have won the race; everyone uses the registered one.
  return app.state().get<FsScope>();
}

}  // namespace varnu::shell
