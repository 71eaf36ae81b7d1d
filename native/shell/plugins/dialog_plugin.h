#pragma once

#include "../shell.h"

namespace varnu::shell {

Plugin make_dialog_plugin();

}  // namespace varnu::shell
