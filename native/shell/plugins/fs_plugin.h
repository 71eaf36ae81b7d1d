// The file plugin ("fs"): file operations within the file scope.
#pragma once

#include <string>
#include <vector>

#include "../shell.h"

namespace varnu::shell {

Plugin make_fs_plugin();

// One decoded file operation (exposed for tests and fuzzing).
struct FsRequest {
  std::string op;
  std::vector<std::string> given;  // path arguments as the page gave them (rename: old, new)
  std::vector<std::string> paths;  // the same, normalised, once checked
  bool recursive = false;
  bool append = false;
  std::string text;
  std::vector<unsigned char> bytes;
};

// Whether the plugin carries out op on this platform.
bool fs_implements(const std::string& op);
// Reads the path arguments of op. False with error when one is missing or not text.
bool fs_decode_paths(const std::string& op, const json& args, FsRequest& out, std::string& error);
// Reads the other arguments (data, options). False with error when malformed.
bool fs_decode_rest(const json& args, FsRequest& out, std::string& error);
// Carries out a checked request (blocking). False with error on failure.
bool fs_run(const FsRequest& request, json& value, std::string& error);

}  // namespace varnu::shell
