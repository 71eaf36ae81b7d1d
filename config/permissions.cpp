/*
 * Holds the interface's permission rules for operation names such as "plugin:fs|mkdir". It answers
 * three questions: whether a caller may invoke the operation, which named programs it may run, and
 * which path patterns bound it. Each operation maps to grants, and a grant lists window-label
 * patterns, may require a local caller, and may name a Scope of programs and paths by id.
 * make_application_permissions fills the maps from kAllowed and kScoped, and after construction
 * the const lookups only read them.
 */
#include "permissions.h"

#include <algorithm>
#include <utility>

#include "../native/shell/path_match.h"

namespace varnu {

PermissionSet::PermissionSet(std::map<std::string, std::vector<Grant>> operations,
                             std::map<std::string, shell::PathPatterns> global_scopes,
                             std::map<std::string, Scope> scopes)
    : operations_(std::move(operations)),
      global_scopes_(std::move(global_scopes)),
      scopes_(std::move(scopes)) {}

// A caller passes if any grant has a window pattern matching its label, with local_only grants
// skipped for non-local callers; an operation absent from the map is always denied.
bool PermissionSet::allows(const std::string& operation, const shell::Caller& caller) const {
  auto it = operations_.find(operation);
  if (it == operations_.end()) return false;
  for (const auto& grant : it->second) {
    if (grant.local_only && !caller.local) continue;
    for (const auto& w : grant.windows) {
      if (shell::label_matches(w, caller.window_label)) return true;
    }
  }
  return false;
}

// Grants without a scope add nothing here, and a scope id missing from scopes_ is skipped silently
// rather than reported.
std::vector<const Scope*> PermissionSet::scopes_for(const std::string& operation) const {
  std::vector<const Scope*> out;
  auto it = operations_.find(operation);
  if (it == operations_.end()) return out;
  for (const auto& grant : it->second) {
    if (!grant.scope) continue;
    auto s = scopes_.find(*grant.scope);
    if (s != scopes_.end()) out.push_back(&s->second);
  }
  return out;
}

std::vector<shell::NamedProgram> PermissionSet::programs(const std::string& operation) const {
  std::vector<shell::NamedProgram> out;
  std::vector<std::string> denied;
  // Programs and denials are gathered across all scopes of the operation before filtering.
  for (const Scope* s : scopes_for(operation)) {
    out.insert(out.end(), s->programs.begin(), s->programs.end());
    denied.insert(denied.end(), s->denied_programs.begin(), s->denied_programs.end());
  }
  // A denial from any scope removes every program of that name, even one that another scope lists
  // as allowed.
  std::erase_if(out, [&](const shell::NamedProgram& p) {
    return std::find(denied.begin(), denied.end(), p.name) != denied.end();
  });
  return out;
}

// An operation with no grant gets empty patterns, so no path is allowed for it.
shell::PathPatterns PermissionSet::paths(const std::string& operation) const {
  shell::PathPatterns out;
  if (operations_.find(operation) == operations_.end()) return out;
  // "plugin:fs|mkdir" -> "fs"
  auto bar = operation.find('|');
  // For "plugin:fs|mkdir" the bar is at index 9, so substr(7, 2) yields "fs" and that plugin's
  // global patterns start the result; names without the "plugin:" prefix get no global patterns.
  if (operation.rfind("plugin:", 0) == 0 && bar != std::string::npos) {
    auto g = global_scopes_.find(operation.substr(7, bar - 7));
    if (g != global_scopes_.end()) out = g->second;
  }
  // Every scope's allow and deny lists are appended, so the result is the global patterns plus
  // those of all the operation's scopes.
  for (const Scope* s : scopes_for(operation)) {
    out.allow.insert(out.allow.end(), s->paths.allow.begin(), s->paths.allow.end());
    out.deny.insert(out.deny.end(), s->paths.deny.begin(), s->paths.deny.end());
  }
  return out;
}

namespace {

// Allowed operations per plugin; every grant is for the window "main" and local pages.
const std::vector<std::pair<std::string, std::vector<std::string>>> kAllowed = {
    {"app",
     {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener", "shell_version"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"window",
     {"close", "destroy", "hide", "show", "maximize", "unmaximize", "minimize", "set_title",
      "internal_toggle_maximize", "get_all_windows", "title", "theme", "scale_factor", "inner_position",
      "outer_position", "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
      "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
      "is_visible", "is_enabled", "is_always_on_top", "current_monitor", "primary_monitor",
      "monitor_from_point", "available_monitors", "cursor_position"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"resources", {"close"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp",
      "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked",
      "set_icon"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"dialog", {"open", "save", "message", "ask", "confirm"}},
    {"sql", {"load", "execute", "select", "close"}},
    {"shell", {"execute", "spawn", "kill", "stdin_write", "open"}},
    {"fs",
     {"exists", "mkdir", "create", "open", "read", "write", "seek", "truncate", "ftruncate", "stat", "lstat",
      "fstat", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "write_file", "write_text_file", "copy_file", "rename", "remove", "watch", "unwatch"}},
};

// Operations that carry a second grant bringing an operation scope.
const std::vector<std::pair<std::string, std::string>> kScoped = {
    {"plugin:shell|execute", "shell-execute"},
    {"plugin:shell|spawn", "shell-spawn"},
    {"plugin:fs|write_text_file", "fs-write-text-file"},
    {"plugin:fs|remove", "fs-remove"},
    {"plugin:fs|exists", "fs-exists"},
    {"plugin:fs|mkdir", "fs-mkdir"},
    {"plugin:fs|read_text_file", "fs-read-text-file"},
};

shell::NamedProgram any(std::string name, std::string cmd) { return {std::move(name), std::move(cmd), true, {}, false}; }

shell::NamedProgram fixed(std::string name, std::string cmd, std::vector<std::string> args) {
  return {std::move(name), std::move(cmd), false, std::move(args), false};
}

std::vector<shell::NamedProgram> claude_programs() {
  return {any("claude", "claude"), any("claude-local-bin", "$HOME/.local/bin/claude"),
          any("claude-usr-local", "/usr/local/bin/claude"), any("claude-homebrew", "/opt/homebrew/bin/claude")};
}

// The list starts with the four claude entries, so the shell-execute scope holds every shell-spawn
// program plus the git, npm and tool entries.
std::vector<shell::NamedProgram> execute_programs() {
  auto out = claude_programs();
  // Each git location appears twice, once under a git name with only the argument --version and
  // once under a git-ops name built with any.
  const std::vector<shell::NamedProgram> rest = {
      fixed("git", "git", {"--version"}),
      fixed("git-usr-bin", "/usr/bin/git", {"--version"}),
      fixed("git-usr-local", "/usr/local/bin/git", {"--version"}),
      fixed("git-homebrew", "/opt/homebrew/bin/git", {"--version"}),
      any("git-ops", "git"),
      any("git-ops-usr-bin", "/usr/bin/git"),
      any("git-ops-usr-local", "/usr/local/bin/git"),
      any("git-ops-homebrew", "/opt/homebrew/bin/git"),
      any("npm", "npm"),
      any("npm-usr-local", "/usr/local/bin/npm"),
      any("npm-homebrew", "/opt/homebrew/bin/npm"),
      any("cargo", "cargo"),
      any("pytest", "pytest"),
      any("ruff", "ruff"),
      any("go", "go"),
  };
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// These are allow patterns only, with an empty deny list. The extra .* and .varnu patterns exist
// because ** alone does not reach dot-named components.
shell::PathPatterns project_patterns() {
  return {{"$HOME/**", "$HOME/**/.*", "$HOME/**/.varnu/**", "$DOCUMENT/**", "$DOCUMENT/**/.*",
           "$DOCUMENT/**/.varnu/**"},
          {}};
}

}  // namespace

std::shared_ptr<const PermissionSet> make_application_permissions() {
  // The plain grant is for window "main", local callers only, and carries no scope.
  const Grant plain{{"main"}, true, std::nullopt};
  std::map<std::string, std::vector<Grant>> operations;
  for (const auto& [plugin, ops] : kAllowed) {
    for (const auto& op : ops) operations["plugin:" + plugin + "|" + op].push_back(plain);
  }
  // Scoped operations get a second grant: allows can pass through either grant, while scopes_for
  // finds the scope only through this one.
  for (const auto& [op, scope] : kScoped) operations[op].push_back(Grant{{"main"}, true, scope});

  // Every fs operation with any grant gets these patterns, which allow $HOME itself and everything
  // below it, including unscoped operations such as read_dir.
  std::map<std::string, shell::PathPatterns> global = {{"fs", {{"$HOME", "$HOME/**"}, {}}}};

  std::map<std::string, Scope> scopes;
  scopes["shell-execute"].programs = execute_programs();
  scopes["shell-spawn"].programs = claude_programs();
  // All five fs scopes share identical project patterns.
  for (const char* id : {"fs-write-text-file", "fs-remove", "fs-exists", "fs-mkdir", "fs-read-text-file"}) {
    scopes[id].paths = project_patterns();
  }
  return std::make_shared<PermissionSet>(std::move(operations), std::move(global), std::move(scopes));
}

// Returns the same kind of set viewed as an Acl, and each call builds a new set.
std::shared_ptr<const shell::Acl> make_permission_set() { return make_application_permissions(); }

}  // namespace varnu
