// Glob matching of absolute paths for the file scopes.
//
// Patterns and paths are compared component by component ("/" separates):
//   *   any run of characters inside one component
//   ?   any one character
//   **  (a whole component) any number of whole components, none included
//   \c  the character c literally (used to embed folder names in patterns)
// No wildcard matches a dot at the start of a component: such a component is
// matched only by a pattern component that begins with a literal dot.
// ASCII letters are compared without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace varnu::shell {

// Lexically normalises an absolute path: repeated slashes folded, "." dropped,
// ".." resolved (above the root stays at the root), no trailing slash.
// Returns false for an empty or relative path and for one holding a NUL byte.
bool normalize_absolute_path(std::string_view path, std::string& out);

// Whether the normalised absolute path matches the pattern as a whole.
// A pattern that is not absolute matches nothing.
bool path_matches(std::string_view pattern, std::string_view path);

// The pattern that matches exactly this text (wildcards and backslashes escaped).
std::string escape_glob(std::string_view literal);

// Matches a window label against a label pattern (* and ? only, case-sensitive).
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace varnu::shell
