#include "shell_plugin.h"

#include "../scripts.h"

namespace varnu::shell {

Plugin make_shell_plugin() {
  Plugin p;
  p.name = "shell";
  p.client_scripts = {script_shell()};
  p.handle = [](App&, Invocation& inv, const std::string& op) {
    inv.responder->reject("plugin:shell|" + op + " is not implemented on this platform");
  };
  return p;
}

}  // namespace varnu::shell
