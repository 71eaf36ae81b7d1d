// The permission set of the interface: allowed operations, named programs and
// file scopes.
#pragma once

#include <memory>

#include "../native/shell/shell.h"

namespace varnu {

std::shared_ptr<const shell::Acl> make_permission_set();

}  // namespace varnu
