// The file plugin's access scope: the permission set's patterns plus the
// folders granted at run time. Shared by the file plugin and the host's
// folder grant; registered as shared state by the file plugin's setup.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace varnu::shell {

class FsScope {
 public:
  virtual ~FsScope() = default;
  // Adds the folder itself and everything below it (recursive) for every file
  // operation, until the program ends. Returns false with error set when refused.
  virtual bool allow_directory(const std::string& path, bool recursive, std::string& error) = 0;
  // Whether the file operation ("read_text_file", ...) may touch path.
  virtual bool is_allowed(const std::string& operation, const std::string& path) const = 0;
};

}  // namespace varnu::shell
