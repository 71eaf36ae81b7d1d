// The shell plugin ("shell"): named programs run to completion, and addresses
// opened with the system's handler.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../shell.h"

namespace varnu::shell {

Plugin make_shell_plugin();

// The decoded arguments of execute (exposed for tests and fuzzing).
struct ExecuteRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

// Reads the program name (checked against the scope before anything else).
bool shell_decode_program(const std::string& op, const json& args, std::string& program, std::string& error);
// Reads args and options.
bool shell_decode_execute(const json& args, ExecuteRequest& out, std::string& error);
// Whether open may hand this address to the system (web, mailto: and tel: only).
bool shell_may_open(const std::string& address);

struct ProcessResult {
  std::optional<int> code;    // exit status, none when a signal ended it
  std::optional<int> signal;  // the signal that ended it
  std::string out, err;
};

// Finds the file to run for cmd: "$HOME/..." under home, a path as it is, or a
// bare name on the search path (absolute entries only). Empty when not found.
std::string resolve_program(const std::string& cmd, const std::string& home, const std::string& search_path);

// Runs file with argv (argv[0] included) and envp, without a shell, reading both
// outputs until the program ends. False with error when it cannot be started.
bool run_to_completion(const std::string& file, const std::vector<std::string>& argv,
                       const std::vector<std::string>& envp, const std::optional<std::string>& cwd,
                       ProcessResult& result, std::string& error);

}  // namespace varnu::shell
