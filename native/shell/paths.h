// The per-user folders of the application (XDG conventions on Linux).
#pragma once

#include <string>

namespace varnu::shell {

std::string home_dir();                                     // $HOME, or the passwd entry
std::string app_config_dir(const std::string& identifier);  // $XDG_CONFIG_HOME/<id>, default ~/.config/<id>
std::string app_log_dir(const std::string& identifier);     // $XDG_STATE_HOME/<id>, default ~/.local/state/<id>
std::string document_dir();                                 // the XDG documents folder, default ~/Documents

}  // namespace varnu::shell
