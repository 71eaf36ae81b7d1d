/*
 * Decodes the page's dialog calls and hands them to the backend's native dialogs, answering
 * through the invocation's responder. dialog_decode checks the arguments into a DialogRequest
 * before any dialog is shown. The handler then sends open to the folder picker, message to a
 * message dialog, and both ask and confirm to a confirmation dialog. The helpers treat an absent
 * or null value as keeping the default, and fail with a prefixed error only for a value of the
 * wrong type.
 */
#include "dialog_plugin.h"

#include "../backend.h"
#include "../scripts.h"

namespace varnu::shell {

namespace {

std::string prefix(const std::string& op) { return "invalid args for plugin:dialog|" + op + ": "; }

// Leaves options null when the key is absent or null; the optional_* helpers read that as no
// options at all, so every default stays.
bool read_options(const std::string& op, const json& args, const json*& options, std::string& error) {
  options = nullptr;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_object()) {
    error = prefix(op) + "options must be an object";
    return false;
  }
  options = &*it;
  return true;
}

bool optional_text(const std::string& op, const json* options, const char* key, std::string& out,
                   std::string& error) {
  if (!options) return true;
  auto it = options->find(key);
  if (it == options->end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = prefix(op) + "options." + key + " must be text";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool optional_bool(const std::string& op, const json* options, const char* key, bool& out, std::string& error) {
  if (!options) return true;
  auto it = options->find(key);
  if (it == options->end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    error = prefix(op) + "options." + key + " must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

}  // namespace

bool dialog_decode(const std::string& op, const json& args, DialogRequest& out, std::string& error) {
  // Reset first, so that no field from an earlier decode survives a failure or an omitted option.
  out = DialogRequest{};
  out.op = op;
  if (!args.is_object()) {
    error = prefix(op) + "the arguments must be an object";
    return false;
  }
  const json* options = nullptr;
  if (!read_options(op, args, options, error)) return false;
  if (!optional_text(op, options, "title", out.title, error)) return false;
  // open reads only the directory and multiple flags, while every other op requires a message
  // text.
  if (op == "open") {
    return optional_bool(op, options, "directory", out.directory, error) &&
           optional_bool(op, options, "multiple", out.multiple, error);
  }
  auto it = args.find("message");
  if (it == args.end() || !it->is_string()) {
    error = prefix(op) + "missing text key message";
    return false;
  }
  out.message = it->get<std::string>();
  return true;
}

Plugin make_dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  p.client_scripts = {script_dialog()};
  p.handle = [](App& app, Invocation& inv, const std::string& op) {
    auto responder = inv.responder;
    if (op != "open" && op != "message" && op != "ask" && op != "confirm") {
      responder->reject("plugin:dialog|" + op + " is not implemented on this platform");
      return;
    }
    DialogRequest r;
    std::string error;
    if (!dialog_decode(op, inv.args, r, error)) {
      responder->reject(error);
      return;
    }
    if (op == "open") {
      // The flag is captured by value, so the callback does not depend on r.
      bool multiple = r.multiple;
      app.backend().pick_folder(r.title, r.directory, multiple,
                                [responder, multiple](std::optional<std::vector<std::string>> picked) {
                                  // Cancelling or picking nothing resolves with null. With
                                  // multiple the whole list is returned, otherwise only the first
                                  // path.
                                  if (!picked || picked->empty()) {
                                    responder->resolve(nullptr);
                                  } else if (multiple) {
                                    responder->resolve(*picked);
                                  } else {
                                    responder->resolve(picked->front());
                                  }
                                });
      return;
    }
    // An empty title, including one that was left out, falls back to the product name.
    std::string title = r.title.empty() ? app.context().identity.product_name : r.title;
    if (op == "message") {
      app.backend().message_dialog(title, r.message, [responder] { responder->resolve(nullptr); });
      return;
    }
    // ask and confirm both end here, and both resolve with the user's answer as a boolean.
    app.backend().confirm_dialog(title, r.message, [responder](bool yes) { responder->resolve(yes); });
  };
  return p;
}

}  // namespace varnu::shell
