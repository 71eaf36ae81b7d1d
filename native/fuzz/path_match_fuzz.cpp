// Fuzzes the path normaliser and matcher: "pattern\npath" per input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "path_match.h"

using namespace varnu::shell;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool has_dot_component(const std::string& normal) {
  for (std::size_t i = 0; i + 1 < normal.size(); ++i) {
    if (normal[i] == '/' && normal[i + 1] == '.') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto nl = input.find('\n');
  std::string pattern = nl == std::string::npos ? input : input.substr(0, nl);
  std::string path = nl == std::string::npos ? input : input.substr(nl + 1);

  std::string normal;
  bool ok = normalize_absolute_path(path, normal);
  bool matched = path_matches(pattern, path);
  if (!ok) {
    check(!matched);
    return 0;
  }
  // The normal form is absolute, has no ".", ".." or empty components, and is stable.
  check(!normal.empty() && normal[0] == '/');
  check(normal == "/" || normal.back() != '/');
  check(normal.find("//") == std::string::npos);
  check(normal.find("/./") == std::string::npos && normal.find("/../") == std::string::npos);
  auto ends_with = [&](const std::string& tail) {
    return normal.size() >= tail.size() && normal.compare(normal.size() - tail.size(), tail.size(), tail) == 0;
  };
  check(!ends_with("/.") && !ends_with("/.."));
  std::string again;
  check(normalize_absolute_path(normal, again) && again == normal);
  // Matching sees only the normal form.
  check(matched == path_matches(pattern, normal));
  // An escaped path matches itself, and everything below it that is not dot-named.
  check(path_matches(escape_glob(normal), normal));
  check(path_matches(escape_glob(normal) + "/**", normal));
  check(path_matches(escape_glob(normal) + "/**", normal + "/child"));
  check(!path_matches(escape_glob(normal) + "/**", normal + "/.child"));
  // "/**" reaches exactly the paths without a dot-named component.
  check(path_matches("/**", normal) == !has_dot_component(normal));
  return 0;
}
