// Fuzzes the argument decoding of the fs, shell, dialog and path plugins and
// the file scope check with arbitrary JSON (or text). Nothing is run or written.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "file_scope.h"
#include "path_match.h"
#include "permissions.h"
#include "plugins/dialog_plugin.h"
#include "plugins/fs_plugin.h"
#include "plugins/path_plugin.h"
#include "plugins/shell_plugin.h"

using namespace varnu;
using json = nlohmann::json;

namespace {

// __builtin_trap aborts the process, so the fuzzer records the input as a crash.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

const shell::FileScope& scope() {
  // The scope is built once on first use with fixed home and documents folders, so the checks
  // below can name /fuzz/home.
  static shell::FileScope s(make_permission_set(), "/fuzz/home", "/fuzz/home/Documents");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  json args = json::parse(text, nullptr, false);
  // Input that is not valid JSON is passed on as a JSON string, so decoders that take a string
  // still see it.
  if (args.is_discarded()) args = text;

  static const char* const kFsOps[] = {"exists", "mkdir", "read_text_file", "write_text_file", "read_file",
                                       "write_file", "stat", "rename", "remove", "read_dir"};
  for (const char* op : kFsOps) {
    shell::FsRequest r;
    std::string error;
    if (!shell::fs_decode_paths(op, args, r, error)) {
      // A decoder that rejects input must give a reason, and an empty error message counts as a
      // failure.
      check(!error.empty());
      continue;
    }
    for (const auto& p : r.given) {
      std::string normal;
      bool allowed = shell::normalize_absolute_path(p, normal) && scope().is_allowed(op, normal);
      // Whatever is allowed lies in the home folder.
      if (allowed) check(normal == "/fuzz/home" || normal.rfind("/fuzz/home/", 0) == 0);
      // A path that is allowed must also contain no "/.." after normalisation.
      if (allowed) check(normal.find("/..") == std::string::npos);
    }
    if (!shell::fs_decode_rest(args, r, error)) check(!error.empty());
  }

  shell::ExecuteRequest e;
  std::string error;
  if (!shell::shell_decode_execute(args, e, error)) check(!error.empty());
  std::string program;
  // The result is ignored here, so only crashes matter for this decoder.
  shell::shell_decode_program("spawn", args, program, error);
  if (args.is_string()) {
    bool may = shell::shell_may_open(args.get<std::string>());
    if (may) check(args.get<std::string>().find('\n') == std::string::npos);
  }
  for (const char* op : {"open", "message", "ask", "confirm"}) {
    shell::DialogRequest d;
    if (!shell::dialog_decode(op, args, d, error)) check(!error.empty());
  }
  std::string folder;
  if (!shell::resolve_directory(args, "app.varnu", folder, error)) check(!error.empty());
  // The answers must be encodable whatever bytes they carry.
  json(e.args).dump(-1, ' ', false, json::error_handler_t::replace);
  return 0;
}
