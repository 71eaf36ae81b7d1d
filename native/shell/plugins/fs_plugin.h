#pragma once

#include "../shell.h"

namespace varnu::shell {

Plugin make_fs_plugin();

}  // namespace varnu::shell
