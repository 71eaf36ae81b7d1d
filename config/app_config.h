// The application's identity, window and permission set, fixed at build time.
#pragma once

#include "../native/shell/shell.h"

namespace varnu {

shell::Identity application_identity();
shell::WindowConfig main_window_config();
// Builds the whole context (identity, window, permission set, asset table).
shell::Context build_application_context();

}  // namespace varnu
