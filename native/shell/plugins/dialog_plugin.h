// The dialog plugin ("dialog"): the native folder picker, message and
// confirmation dialogs.
#pragma once

#include <string>

#include "../shell.h"

namespace varnu::shell {

Plugin make_dialog_plugin();

// The decoded arguments of a dialog operation (exposed for tests and fuzzing).
struct DialogRequest {
  std::string op;
  std::string title;
  std::string message;  // message, ask, confirm
  bool directory = false;
  bool multiple = false;
};

bool dialog_decode(const std::string& op, const json& args, DialogRequest& out, std::string& error);

}  // namespace varnu::shell
