// Host start-up and the command table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../shell/shell.h"

namespace varnu {

// Starts the host and runs the event loop until the program ends.
int run(int argc, char** argv);

// The four plugins in registration order: shell, dialog, file system, SQL.
std::vector<shell::Plugin> host_plugins();

// The builder with plugins, the empty ClaudeProcesses, the command table and
// the set-up hook, ready to run.
shell::Builder make_host_builder();

// Routes the host's own commands by exact name. False for an unknown name.
bool dispatch_command(shell::App& app, shell::Invocation& inv);

// Adds an existing folder (symbolic links followed) and everything below it
// to the file scope. Answers on the responder.
void grant_folder_access(shell::App& app, const std::string& path, shell::ResponderPtr responder);

// Runs build on a new thread with an 8 MiB stack and hands its context back.
// A thread that cannot be created or a build that fails ends the program with 101.
shell::Context build_context_on_thread(const std::function<shell::Context()>& build);

}  // namespace varnu
