// The file plugin's scope: the permission set's path patterns with $HOME and
// $DOCUMENT replaced, plus the folders granted while the program runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fs_scope.h"
#include "scopes.h"
#include "shell.h"

namespace varnu::shell {

class FileScope : public FsScope {
 public:
  // acl may be null or carry no scopes: then only granted folders are allowed.
  FileScope(std::shared_ptr<const Acl> acl, std::string home, std::string document);

  bool allow_directory(const std::string& path, bool recursive, std::string& error) override;
  bool is_allowed(const std::string& operation, const std::string& path) const override;

 private:
  std::string expand(const std::string& pattern) const;  // empty when unusable

  std::shared_ptr<const Acl> acl_;
  const PluginScopes* scopes_ = nullptr;
  std::string home_, document_;  // normalised, or empty when unknown
  mutable std::mutex mutex_;
  std::vector<std::string> granted_;
};

// The scope of this app (home and documents folders of the current user),
// registered as shared state on first use.
std::shared_ptr<FsScope> ensure_file_scope(App& app);

}  // namespace varnu::shell
