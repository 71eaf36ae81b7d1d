#include "permissions.h"

#include <set>
#include <string>

namespace varnu {

namespace {

class PermissionSet : public shell::Acl {
 public:
  bool allows(const std::string& operation, const shell::Caller& caller) const override {
    static const std::set<std::string> allowed = {
        "plugin:event|listen", "plugin:event|unlisten", "plugin:window|close", "plugin:window|destroy"};
    return caller.local && caller.window_label == "main" && allowed.count(operation) > 0;
  }
};

}  // namespace

std::shared_ptr<const shell::Acl> make_permission_set() { return std::make_shared<PermissionSet>(); }

}  // namespace varnu
