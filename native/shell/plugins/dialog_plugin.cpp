#include "dialog_plugin.h"

#include "../scripts.h"

namespace varnu::shell {

Plugin make_dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  p.client_scripts = {script_dialog()};
  p.handle = [](App&, Invocation& inv, const std::string& op) {
    inv.responder->reject("plugin:dialog|" + op + " is not implemented on this platform");
  };
  return p;
}

}  // namespace varnu::shell
