// The permission set of the interface: allowed operations, named programs and
// file scopes, compiled into the executable.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../native/shell/scopes.h"
#include "../native/shell/shell.h"

namespace varnu {

// One permission's grant of an operation.
struct Grant {
  std::vector<std::string> windows;  // window-label patterns
  bool local_only = true;            // pages of the embedded interface only
  std::optional<std::string> scope;  // id of an operation scope
};

// One scope: path patterns or named programs, allowed and denied.
struct Scope {
  shell::PathPatterns paths;
  std::vector<shell::NamedProgram> programs;
  std::vector<std::string> denied_programs;
};

class PermissionSet : public shell::Acl, public shell::PluginScopes {
 public:
  PermissionSet(std::map<std::string, std::vector<Grant>> operations,
                std::map<std::string, shell::PathPatterns> global_scopes,
                std::map<std::string, Scope> scopes);

  bool allows(const std::string& operation, const shell::Caller& caller) const override;
  std::vector<shell::NamedProgram> programs(const std::string& operation) const override;
  shell::PathPatterns paths(const std::string& operation) const override;

  const std::map<std::string, std::vector<Grant>>& operations() const { return operations_; }
  const std::map<std::string, Scope>& scopes() const { return scopes_; }

 private:
  std::vector<const Scope*> scopes_for(const std::string& operation) const;

  std::map<std::string, std::vector<Grant>> operations_;
  std::map<std::string, shell::PathPatterns> global_scopes_;  // per plugin name
  std::map<std::string, Scope> scopes_;
};

// The application's permission set.
std::shared_ptr<const PermissionSet> make_application_permissions();
std::shared_ptr<const shell::Acl> make_permission_set();

}  // namespace varnu
