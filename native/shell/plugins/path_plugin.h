// The path plugin ("path"): the application's per-user folders.
#pragma once

#include <string>

#include "../shell.h"

namespace varnu::shell {

Plugin make_path_plugin();

// The folder for a directory name ("AppConfig", "AppLog", ...). False with
// error for an unknown or malformed one.
bool resolve_directory(const json& args, const std::string& identifier, std::string& folder, std::string& error);

}  // namespace varnu::shell
