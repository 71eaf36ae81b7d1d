/*
 * Answers the page's request for a named per-user folder. resolve_directory maps AppConfig and
 * AppLog to the config and state folders under the application identifier, Home to the home folder
 * and Document to the documents folder. The handler resolves the folder with it, or rejects with
 * its error.
 */
#include "path_plugin.h"

#include "../paths.h"

namespace varnu::shell {

bool resolve_directory(const json& args, const std::string& identifier, std::string& folder, std::string& error) {
  const std::string prefix = "invalid args for plugin:path|resolve_directory: ";
  if (!args.is_object()) {
    error = prefix + "the arguments must be an object";
    return false;
  }
  auto it = args.find("directory");
  if (it == args.end() || !it->is_string()) {
    error = prefix + "missing text key directory";
    return false;
  }
  const std::string name = it->get<std::string>();
  // An empty identifier is refused here, because both folders are formed as <base>/<identifier>.
  if (name == "AppConfig" || name == "AppLog") {
    if (identifier.empty()) {
      error = "the application identifier is not known";
      return false;
    }
    folder = name == "AppConfig" ? app_config_dir(identifier) : app_log_dir(identifier);
  } else if (name == "Home") {
    folder = home_dir();
  } else if (name == "Document") {
    folder = document_dir();
  } else {
    error = "unknown directory: " + name;
    return false;
  }
  return true;
}

Plugin make_path_plugin() {
  Plugin p;
  p.name = "path";
  p.handle = [](App& app, Invocation& inv, const std::string& op) {
    if (op != "resolve_directory") {
      inv.responder->reject("plugin:path|" + op + " is not implemented on this platform");
      return;
    }
    std::string folder, error;
    if (resolve_directory(inv.args, app.context().identity.identifier, folder, error)) {
      inv.responder->resolve(folder);
    } else {
      inv.responder->reject(error);
    }
  };
  return p;
}

}  // namespace varnu::shell
