// Host start-up and the command table.
#pragma once

#include "../shell/shell.h"

namespace varnu {

// Starts the host and runs the event loop until the program ends.
int run(int argc, char** argv);

}  // namespace varnu
