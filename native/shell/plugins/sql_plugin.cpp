#include "sql_plugin.h"

namespace varnu::shell {

Plugin make_sql_plugin() {
  Plugin p;
  p.name = "sql";
  p.handle = [](App&, Invocation& inv, const std::string& op) {
    inv.responder->reject("plugin:sql|" + op + " is not implemented on this platform");
  };
  return p;
}

}  // namespace varnu::shell
