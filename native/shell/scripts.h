// The client scripts injected into every page, embedded at build time.
#pragma once

#include <string>
#include <vector>

namespace varnu::shell {

const std::string& script_core();
const std::string& script_shell();
const std::string& script_dialog();
// SHA-256 of each script above, as a content-security policy script source.
const std::vector<std::string>& script_hashes();

}  // namespace varnu::shell
