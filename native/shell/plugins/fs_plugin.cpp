#include "fs_plugin.h"

namespace varnu::shell {

Plugin make_fs_plugin() {
  Plugin p;
  p.name = "fs";
  p.handle = [](App&, Invocation& inv, const std::string& op) {
    inv.responder->reject("plugin:fs|" + op + " is not implemented on this platform");
  };
  return p;
}

}  // namespace varnu::shell
