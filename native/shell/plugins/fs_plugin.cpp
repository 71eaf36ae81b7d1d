/*
 * Carries out the page's file operations, limited to the paths the file scope allows. A call
 * passes through fs_implements, fs_decode_paths, a scope check of each normalised path in the
 * handler, and fs_decode_rest. Only then is fs_run handed to the application's task runner, which
 * answers through the responder. fs_run refuses a request whose paths that check did not fill in,
 * so the order matters. The helpers use POSIX calls directly and word each error with the path as
 * the page gave it.
 */
#include "fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "../file_scope.h"
#include "../path_match.h"
#include "../paths.h"

namespace varnu::shell {

namespace {

// Keeps a read from exhausting memory (and the bridge) on a huge file.
constexpr std::size_t kMaxReadBytes = 256u * 1024 * 1024;

std::string prefix(const std::string& op) { return "invalid args for plugin:fs|" + op + ": "; }

std::string sys_error(int err) { return std::strerror(err); }

bool optional_bool(const json& options, const char* key, bool& out, const std::string& op, std::string& error) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return true;
  if (!it->is_boolean()) {
    error = prefix(op) + "options." + key + " must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

// Reads in 64 KiB chunks until end of file. The size check runs before each append, so data never
// grows past kMaxReadBytes (268435456 bytes), and a file of exactly that size still reads. A
// folder is refused up front with EISDIR, because a read-only open succeeds on a folder.
bool read_all(const std::string& path, const std::string& given, std::string& data, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "failed to read file " + given + ": " + sys_error(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "failed to read file " + given + ": " + sys_error(EISDIR);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      error = "failed to read file " + given + ": " + sys_error(err);
      return false;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kMaxReadBytes) {
      ::close(fd);
      error = "failed to read file " + given + ": the file is larger than 256 MiB";
      return false;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Truncates or appends according to the flag. The mode 0644 applies only when the file is created,
// and then masked by the umask. A partial write is continued from where it stopped.
bool write_all(const std::string& path, const std::string& given, const char* data, std::size_t size,
               bool append, std::string& error) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    error = "failed to write file " + given + ": " + sys_error(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      error = "failed to write file " + given + ": " + sys_error(err);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that the earlier writes did not, so its failure is reported
  // too.
  if (::close(fd) != 0) {
    error = "failed to write file " + given + ": " + sys_error(errno);
    return false;
  }
  return true;
}

bool make_dir(const std::string& path, const std::string& given, bool recursive, std::string& error) {
  auto fail = [&](int err) {
    error = "failed to create directory " + given + ": " + sys_error(err);
    return false;
  };
  // Without recursive, only the last component is created, and an existing one fails with EEXIST.
  if (!recursive) return ::mkdir(path.c_str(), 0755) == 0 || fail(errno);
  // Each ancestor in turn; one that exists must be a folder.
  std::size_t pos = 0;
  // For /a/b/c the loop tries /a, then /a/b, then /a/b/c; the last find gives npos, so substr
  // takes the whole path. For an ancestor that already exists, mkdir fails and stat then decides:
  // it passes if it is a folder and fails with ENOTDIR otherwise.
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    int err = errno;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
      continue;
    }
    return fail(err);
  }
  return true;
}

bool remove_path(const std::string& path, const std::string& given, bool recursive, std::string& error) {
  auto fail = [&](int err) {
    error = "failed to remove " + given + ": " + sys_error(err);
    return false;
  };
  struct stat st {};
  // lstat does not follow a final symbolic link, so a link, even one to a folder, is unlinked
  // itself and its target is left alone.
  if (::lstat(path.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || fail(errno);
  if (!recursive) return ::rmdir(path.c_str()) == 0 || fail(errno);
  // remove_all does not follow symbolic links found inside the folder.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) {
    error = "failed to remove " + given + ": " + ec.message();
    return false;
  }
  return true;
}

// The home folder and the root are never removed as a whole, whatever the scope says.
bool is_removal_root(const std::string& normal) {
  std::string home;
  // home_dir is normalised the same way as the path, so forms like /home/u/ or /home//u still
  // compare equal.
  return normal == "/" || (normalize_absolute_path(home_dir(), home) && normal == home);
}

}  // namespace

// These nine operations are the only ones carried out; the handler rejects any other before
// reading its arguments.
bool fs_implements(const std::string& op) {
  static const char* const kOps[] = {"exists", "mkdir", "read_text_file", "write_text_file", "read_file",
                                     "write_file", "stat", "rename", "remove"};
  for (const char* o : kOps) {
    if (op == o) return true;
  }
  return false;
}

// rename needs oldPath and then newPath, kept in that order in given; every other op needs path
// alone. Only presence and type are checked here, and normalisation and the scope come later in
// the handler.
bool fs_decode_paths(const std::string& op, const json& args, FsRequest& out, std::string& error) {
  out = FsRequest{};
  out.op = op;
  if (!args.is_object()) {
    error = prefix(op) + "the arguments must be an object";
    return false;
  }
  std::vector<const char*> keys;
  if (op == "rename") {
    keys = {"oldPath", "newPath"};
  } else {
    keys = {"path"};
  }
  for (const char* key : keys) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
      error = prefix(op) + "missing text key " + key;
      return false;
    }
    out.given.push_back(it->get<std::string>());
  }
  return true;
}

bool fs_decode_rest(const json& args, FsRequest& out, std::string& error) {
  const std::string& op = out.op;
  if (op == "write_text_file") {
    auto it = args.find("data");
    if (it == args.end() || !it->is_string()) {
      error = prefix(op) + "missing text key data";
      return false;
    }
    out.text = it->get<std::string>();
  } else if (op == "write_file") {
    auto it = args.find("data");
    if (it == args.end() || !it->is_array()) {
      error = prefix(op) + "data must be a list of byte values";
      return false;
    }
    out.bytes.reserve(it->size());
    for (const auto& b : *it) {
      // Each element must be an integer from 0 to 255. The range is checked on a long long before
      // narrowing, so 256 or -1 are refused rather than wrapped.
      if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255) {
        error = prefix(op) + "data must be a list of byte values (0 to 255)";
        return false;
      }
      out.bytes.push_back(static_cast<unsigned char>(b.get<int>()));
    }
  }
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return true;
  if (!it->is_object()) {
    error = prefix(op) + "options must be an object";
    return false;
  }
  // recursive is read only for mkdir and remove, and append only for the two writes. Any other
  // option, and any option on another op, is ignored.
  if (op == "mkdir" || op == "remove") return optional_bool(*it, "recursive", out.recursive, op, error);
  if (op == "write_text_file" || op == "write_file") return optional_bool(*it, "append", out.append, op, error);
  return true;
}

bool fs_run(const FsRequest& r, json& value, std::string& error) {
  const std::string& op = r.op;
  // paths is filled only by the handler's scope check, with one entry per given path, so a request
  // that did not pass that check is refused here.
  if (r.paths.size() != r.given.size() || r.paths.empty()) {
    error = "plugin:fs|" + op + ": the request was not checked";
    return false;
  }
  const std::string& path = r.paths[0];
  const std::string& given = r.given[0];
  value = nullptr;
  if (op == "exists") {
    struct stat st {};
    // exists answers true when stat succeeds; any failure, not only a missing file, gives false.
    value = ::stat(path.c_str(), &st) == 0;
    return true;
  }
  if (op == "read_text_file" || op == "read_file") {
    std::string data;
    if (!read_all(path, given, data, error)) return false;
    if (op == "read_text_file") {
      value = std::move(data);
    } else {
      value = json::array();
      for (unsigned char c : data) value.push_back(static_cast<int>(c));
    }
    return true;
  }
  if (op == "write_text_file") return write_all(path, given, r.text.data(), r.text.size(), r.append, error);
  if (op == "write_file") {
    return write_all(path, given, reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size(), r.append, error);
  }
  if (op == "mkdir") return make_dir(path, given, r.recursive, error);
  if (op == "remove") return remove_path(path, given, r.recursive, error);
  if (op == "stat") {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      error = "failed to get information about " + given + ": " + sys_error(errno);
      return false;
    }
    // The time is in milliseconds since the epoch, so 1 s and 500000000 ns give 1500. stat follows
    // symbolic links, so the fields describe the target, and isSymlink stays false.
    long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    value = {{"isFile", S_ISREG(st.st_mode)},
             {"isDirectory", S_ISDIR(st.st_mode)},
             {"isSymlink", false},
             {"size", static_cast<long long>(st.st_size)},
             {"mtime", mtime}};
    return true;
  }
  if (op == "rename") {
    // Both paths passed the scope under the rename op, and rename replaces an existing target
    // file.
    if (::rename(path.c_str(), r.paths[1].c_str()) != 0) {
      error = "failed to rename " + given + " to " + r.given[1] + ": " + sys_error(errno);
      return false;
    }
    return true;
  }
  error = "plugin:fs|" + op + " is not implemented on this platform";
  return false;
}

Plugin make_fs_plugin() {
  Plugin p;
  p.name = "fs";
  // setup calls ensure_file_scope when the plugin is set up; the handler calls it again and uses
  // the scope it returns.
  p.setup = [](App& app) { ensure_file_scope(app); };
  p.handle = [](App& app, Invocation& inv, const std::string& op) {
    auto responder = inv.responder;
    if (!fs_implements(op)) {
      responder->reject("plugin:fs|" + op + " is not implemented on this platform");
      return;
    }
    FsRequest request;
    std::string error;
    if (!fs_decode_paths(op, inv.args, request, error)) {
      responder->reject(error);
      return;
    }
    // The scope is checked on the normalised path, and the work is done on that
    // same path, so ".." cannot lead the operation elsewhere than was checked.
    auto scope = ensure_file_scope(app);
    for (const auto& given : request.given) {
      std::string normal;
      // The same message refuses a path that is relative, holds a NUL, falls outside the scope for
      // this op, or would remove the root or the home folder. This happens before any data or
      // options are decoded.
      if (!normalize_absolute_path(given, normal) || !scope->is_allowed(op, normal) ||
          (op == "remove" && is_removal_root(normal))) {
        responder->reject("forbidden path: " + given);
        return;
      }
      request.paths.push_back(normal);
    }
    if (!fs_decode_rest(inv.args, request, error)) {
      responder->reject(error);
      return;
    }
    // The request is moved into the task and the responder is copied, so both stay alive until
    // fs_run has finished and the answer has been sent.
    app.spawn_task([request = std::move(request), responder] {
      json value;
      std::string err;
      if (fs_run(request, value, err)) {
        responder->resolve(value);
      } else {
        responder->reject(err);
      }
    });
  };
  return p;
}

}  // namespace varnu::shell
