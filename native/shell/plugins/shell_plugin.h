#pragma once

#include "../shell.h"

namespace varnu::shell {

Plugin make_shell_plugin();

}  // namespace varnu::shell
