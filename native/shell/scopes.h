// The scopes of the permission set as the plugins read them: named programs
// for the shell plugin, path patterns for the file plugin. The permission set
// (config/permissions.cpp) implements this beside shell::Acl; plugins reach it
// through Context::acl with scopes_of().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell.h"

namespace varnu::shell {

// A program the shell plugin may run on the interface's behalf.
struct NamedProgram {
  std::string name;  // what the interface asks for
  std::string cmd;   // absolute path, "$HOME/..." or a bare name looked up on the search path
  bool any_args = true;
  std::vector<std::string> args;  // the fixed list when !any_args
  bool sidecar = false;
};

// Allowed and denied path patterns; they may begin with $HOME or $DOCUMENT.
struct PathPatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

class PluginScopes {
 public:
  virtual ~PluginScopes() = default;
  // The named programs that the operation ("plugin:shell|execute") may run.
  virtual std::vector<NamedProgram> programs(const std::string& operation) const = 0;
  // The path patterns of the operation ("plugin:fs|mkdir"): the plugin's global
  // scope plus the scopes of the operation's grants.
  virtual PathPatterns paths(const std::string& operation) const = 0;
};

// The scopes behind the context's ACL, or null when the ACL carries none
// (then every program and every path is refused).
inline const PluginScopes* scopes_of(const Context& context) {
  return dynamic_cast<const PluginScopes*>(context.acl.get());
}

}  // namespace varnu::shell
