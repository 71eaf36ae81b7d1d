/*
 * Matches slash-separated glob patterns against absolute paths after "." and ".." are collapsed.
 * Within a component, * and ? work as usual, a backslash makes the next character literal, and
 * ASCII letters compare case-insensitively. A component starting with a dot matches only a pattern
 * starting with a literal dot. A "**" component spans any number of non-hidden components. Window
 * labels use a separate, case-sensitive glob with no escapes.
 */
#include "path_match.h"

#include <vector>

namespace varnu::shell {

namespace {

enum class Kind { Literal, Star, Question };

struct Token {
  Kind kind;
  char c;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    // Empty pieces are dropped, so "//a/" splits into just "a" and every part is non-empty.
    if (j > i) parts.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::vector<Token> tokenize(std::string_view p) {
  std::vector<Token> out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    // A trailing backslash has nothing to escape and stays a literal backslash.
    if (c == '\\' && i + 1 < p.size()) {
      out.push_back({Kind::Literal, p[++i]});
    } else if (c == '*') {
      out.push_back({Kind::Star, 0});
    } else if (c == '?') {
      out.push_back({Kind::Question, 0});
    } else {
      out.push_back({Kind::Literal, c});
    }
  }
  return out;
}

// One component: greedy star matching with a single backtrack point (linear-ish,
// never exponential).
bool component_matches(const std::vector<Token>& pat, std::string_view s) {
  // Hidden names: "*" does not match ".bashrc", but ".*" does.
  if (!s.empty() && s[0] == '.' && (pat.empty() || pat[0].kind != Kind::Literal || pat[0].c != '.')) {
    return false;
  }
  std::size_t pi = 0, si = 0, star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < pat.size() && (pat[pi].kind == Kind::Question ||
                            (pat[pi].kind == Kind::Literal && lower(pat[pi].c) == lower(s[si])))) {
      ++pi;
      ++si;
    } else if (pi < pat.size() && pat[pi].kind == Kind::Star) {
      star_p = pi++;
      star_s = si;
    } else if (star_p != std::string_view::npos) {
      pi = star_p + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && pat[pi].kind == Kind::Star) ++pi;
  return pi == pat.size();
}

bool simple_glob(std::string_view pat, std::string_view s) {
  std::size_t pi = 0, si = 0, star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < pat.size() && (pat[pi] == '?' || (pat[pi] != '*' && pat[pi] == s[si]))) {
      ++pi;
      ++si;
    } else if (pi < pat.size() && pat[pi] == '*') {
      star_p = pi++;
      star_s = si;
    } else if (star_p != std::string_view::npos) {
      pi = star_p + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && pat[pi] == '*') ++pi;
  return pi == pat.size();
}

}  // namespace

bool normalize_absolute_path(std::string_view path, std::string& out) {
  out.clear();
  if (path.empty() || path[0] != '/') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::vector<std::string_view> stack;
  for (auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." at the root stays at the root: "/a/../../b" becomes "/b".
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  if (stack.empty()) {
    out = "/";
    return true;
  }
  for (auto part : stack) {
    out += '/';
    out += part;
  }
  return true;
}

bool path_matches(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || pattern[0] != '/') return false;
  std::string normal;
  if (!normalize_absolute_path(path, normal)) return false;

  struct Component {
    bool globstar;
    std::vector<Token> tokens;
  };
  std::vector<Component> pat;
  for (auto part : split(pattern)) pat.push_back({part == "**", tokenize(part)});
  auto comps = split(normal);

  // match[i][j]: pattern components from i match path components from j.
  const std::size_t m = pat.size(), n = comps.size();
  std::vector<char> match((m + 1) * (n + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> char& { return match[i * (n + 1) + j]; };
  // The table is filled from the end, so each cell depends only on cells already set. A pattern of
  // just "/" has no components and matches only the root.
  at(m, n) = 1;
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pat[i].globstar) {
        bool more = j < n && comps[j][0] != '.' && at(i, j + 1);
        at(i, j) = at(i + 1, j) || more;
      } else {
        at(i, j) = j < n && at(i + 1, j + 1) && component_matches(pat[i].tokens, comps[j]);
      }
    }
  }
  return at(0, 0) != 0;
}

std::string escape_glob(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '*' || c == '?' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Case-sensitive, with no escapes; a slash has no special meaning here.
bool label_matches(std::string_view pattern, std::string_view label) { return simple_glob(pattern, label); }

}  // namespace varnu::shell
