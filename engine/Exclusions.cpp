/*
 * Shell-style matching for scan exclusions. MatchesPattern walks the pattern and the text together
 * and hands each bracket set to MatchSet. The Exclusions methods decide whether a pattern is
 * matched against the whole path or only the last name. ExactPattern escapes a literal path so it
 * can be stored as a pattern, and DefaultJobs sets how many files a walk examines at once.
 */
#include "engine/Exclusions.h"

#include <thread>

namespace engine {
namespace {

// The set at pattern[i] (just after "["): whether `c` is in it, and where the
// set ends (npos when unclosed: the "[" is then an ordinary character).
size_t MatchSet(const std::string& pattern, size_t i, char c, bool* in) {
  // A leading '!' or '^' negates the set, so "[!a-c]" takes any byte except a, b and c.
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  for (; i < pattern.size(); ++i) {
    char lo = pattern[i];
    // A ']' at the first position, including right after the negation, is a member and does not
    // close the set: "[]a]" matches ']' or 'a'.
    if (lo == ']' && !first) {
      *in = found != negate;
      return i + 1;
    }
    first = false;
    if (lo == '\\' && i + 1 < pattern.size()) lo = pattern[++i];
    char hi = lo;
    // A '-' just before the closing ']' is literal: "[a-]" holds 'a' and '-'.
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      hi = pattern[i + 2];
      i += 2;
    }
    // Bytes are compared as unsigned, so ranges above 127 follow numeric order.
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi)) {
      found = true;
    }
  }
  return std::string::npos;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// Iterative, with one point to return to after the last "*": linear in
// practice and never recursive, whatever the pattern.
bool MatchesPattern(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0;
  size_t starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        // Remembers the pattern position after the star and the text position it started at, so a
        // later mismatch can retry from there.
        starP = ++p;
        starT = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        bool in = false;
        const size_t end = MatchSet(pattern, p + 1, text[t], &in);
        if (end != std::string::npos) {
          if (in) {
            p = end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else {
        // A lone backslash at the end of the pattern is compared as itself.
        const bool escaped = pc == '\\' && p + 1 < pattern.size();
        if (text[t] == pattern[escaped ? p + 1 : p]) {
          p += escaped ? 2 : 1;
          ++t;
          continue;
        }
      }
    }
    // On a mismatch, the last star takes one more character and matching retries. For "*.log" on
    // "a.b.log", ".log" fails against ".b.l", so the star grows until it covers "a.b".
    if (starP == std::string::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string ExactPattern(const std::string& path) {
  std::string pattern;
  for (char c : path) {
    // Each metacharacter, backslash included, is preceded by a backslash: "a[1].txt" becomes
    // "a\[1\].txt".
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool Exclusions::AnyMatches(const std::vector<std::string>& patterns, const std::string& path) {
  for (const std::string& pattern : patterns) {
    // A '/' anywhere in the pattern selects the whole path; otherwise only the part after the last
    // '/' is matched.
    const bool whole = pattern.find('/') != std::string::npos;
    if (MatchesPattern(pattern, whole ? path : NameOf(path))) return true;
  }
  return false;
}

bool Exclusions::FolderExcluded(const std::string& path) const {
  if (folders_.empty()) return false;
  const std::string folder = WithoutTrailingSlash(path);
  // A pattern written with a trailing "/" names a folder too.
  for (const std::string& pattern : folders_) {
    // Stripping the trailing slash lets "cache/" match by name as "cache", and "/data/build/"
    // match the folder "/data/build". A lone "/" is kept.
    const std::string p = WithoutTrailingSlash(pattern);
    const bool whole = p.find('/') != std::string::npos;
    if (MatchesPattern(p, whole ? folder : NameOf(folder))) return true;
  }
  return false;
}

int DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the count is unknown; the walk then uses a single job.
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace engine
