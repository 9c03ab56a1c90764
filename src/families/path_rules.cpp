#include "families/path_rules.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "families/directories.h"

namespace tavorin::families {

// The components are views into the caller's text, which must outlive them; dirname_command also
// relies on this to compute offsets. For example, "/a//./b/.." gives Root, "a", "b", ParentDir.
std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({ComponentKind::Root, path.substr(0, 1)});
    i = 1;
  }
  bool first = out.empty();
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    // Only a leading "." is a component: "./a" keeps it, while "a/./b" and "/./a" drop it.
    if (part == "." && first)
      out.push_back({ComponentKind::CurDir, part});
    else if (part == "..")
      out.push_back({ComponentKind::ParentDir, part});
    else if (!part.empty() && part != ".")
      out.push_back({ComponentKind::Normal, part});
    first = false;
    i = end + 1;
  }
  return out;
}

// An absolute tail replaces the whole path. An empty tail still adds the separator, so "/a"
// becomes "/a/".
void push_path(std::string& path, std::string_view tail) {
  if (!tail.empty() && tail[0] == '/') {
    path.assign(tail);
    return;
  }
  if (!path.empty() && path.back() != '/') path += '/';
  path += tail;
}

namespace {

// Drops the last component of a result built by normalize_*: such a result
// is the root or components joined by single "/", so this is textual.
void pop_component(std::string& result) {
  // The root has no parent to drop to, so "/.." folds to "/".
  if (result.empty() || result == "/") return;
  size_t slash = result.rfind('/');
  // The three cases in turn: "a" becomes empty, "/a" becomes "/", and "/a/b" becomes "/a".
  if (slash == std::string::npos)
    result.clear();
  else if (slash == 0)
    result.resize(1);
  else
    result.resize(slash);
}

std::string normalize(std::string_view path, bool absolute) {
  std::string result;
  for (const auto& c : path_components(path)) {
    switch (c.kind) {
      case ComponentKind::Root:
        result += '/';
        break;
      case ComponentKind::CurDir:
        break;
      case ComponentKind::ParentDir:
        pop_component(result);
        break;
      case ComponentKind::Normal:
        // The modes differ only after a component ending in a backslash: the relative one takes
        // that as a separator and adds no "/", the absolute one adds it. A Normal component never
        // begins with "/", so push_path cannot replace the result here.
        if (absolute) {
          push_path(result, c.text);
        } else {
          if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
          result += c.text;
        }
        break;
    }
  }
  return result;
}

bool ends_with_separator(std::string_view s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

}  // namespace

std::string normalize_relative(std::string_view path) { return normalize(path, false); }
std::string normalize_absolute(std::string_view path) { return normalize(path, true); }

std::string normalize_command(std::string_view path) {
  std::string result = normalize_relative(path);
  if (result.empty()) {
    if (path == "..") return "..";
    // Every other path that folds away ("", ".", "a/..", "a/../") is the
    // current directory; appending the trailing "/" to an empty result would
    // turn a relative path into the root.
    return ".";
  }
  // Folding loses a trailing separator, so "a/../b/" comes back as "b" and regains its "/" here.
  // The root already ends in one.
  if (ends_with_separator(path) && result.back() != '/') result += '/';
  return result;
}

// Unlike push_path, a later absolute element does not restart the path: "/a" and "/b" join to
// "/a/b". The separator added after the last element disappears in normalisation.
std::string join_command(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) {
    // An empty element adds nothing; given a "/" of its own it would make
    // the joined path absolute.
    if (p.empty()) continue;
    joined += p;
    if (!ends_with_separator(p)) joined += '/';
  }
  std::string result = normalize_relative(joined);
  return result.empty() ? "." : result;
}

// Elements apply from left to right and an absolute one restarts the path: from "/home", the
// elements "a", "/b" and "../c" build "/b/../c", which folds to "/c".
Result<std::string> resolve_from(std::string current_dir, const std::vector<std::string>& paths) {
  for (const auto& p : paths) push_path(current_dir, p);
  return normalize_absolute(current_dir);
}

Result<std::string> resolve_command(const std::vector<std::string>& paths) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return fail("failed to read current dir: " + ec.message());
  return resolve_from(cwd.string(), paths);
}

Result<std::string> dirname_command(std::string_view path) {
  auto comps = path_components(path);
  if (comps.empty() || comps.back().kind == ComponentKind::Root)
    return fail("path does not have a parent");
  // The last component is a view into path, so the pointer difference is its offset. For "a/./b"
  // the prefix is "a/./", which the loop trims to "a"; for "/a" it stays "/", and for "a" it is
  // empty, which still counts as success.
  std::string_view prefix = path.substr(0, comps.back().text.data() - path.data());
  // What is left keeps its own spelling, less trailing separators and "."
  // components (a leading "." stays: it is a component).
  while (prefix.size() > 1) {
    if (prefix.back() == '/')
      prefix.remove_suffix(1);
    else if (prefix.size() >= 2 && prefix.substr(prefix.size() - 2) == "/.")
      prefix.remove_suffix(1);
    else
      break;
  }
  return std::string(prefix);
}

namespace {
std::optional<std::string_view> file_name(std::string_view path) {
  auto comps = path_components(path);
  if (comps.empty() || comps.back().kind != ComponentKind::Normal) return std::nullopt;
  return comps.back().text;
}
}  // namespace

Result<std::string> extname_command(std::string_view path) {
  auto name = file_name(path);
  size_t dot = name ? name->rfind('.') : std::string_view::npos;
  // A leading dot starts a name, not an extension: ".profile" fails, while "a.tar.gz" gives "gz"
  // and "a." gives an empty text.
  if (dot == std::string_view::npos || dot == 0) return fail("path does not have an extension");
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename_command(std::string_view path, const std::optional<std::string>& ext) {
  auto name = file_name(path);
  if (!name) return fail("path does not have a basename");
  // The suffix is compared as plain text, dot included: "a.txt" gives "a" for ".txt" but "a." for
  // "txt".
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return std::string(*name);
}

bool is_absolute_command(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> resolve_directory(uint16_t code, const std::optional<std::string>& path,
                                      const DirectoryLookup& lookup) {
  auto location = lookup(code);
  if (!location) return fail("unknown path");
  std::string result = std::move(*location);
  if (!path) return result;
  // For every other directory the path is simply pushed, so an absolute one replaces the location.
  if (code != static_cast<uint16_t>(DirectoryCode::Resource)) {
    push_path(result, *path);
    return result;
  }
  // Resource paths have their root and ".." components renamed, so the result stays beneath the
  // resource directory: with "/res", "../a" becomes "/res/_up_/a" and "/etc" becomes
  // "/res/_root_/etc".
  for (const auto& c : path_components(*path)) {
    switch (c.kind) {
      case ComponentKind::Root:
        push_path(result, "_root_");
        break;
      case ComponentKind::ParentDir:
        push_path(result, "_up_");
        break;
      case ComponentKind::CurDir:
        break;
      case ComponentKind::Normal:
        push_path(result, c.text);
        break;
    }
  }
  return result;
}

// Only a first component that directory_code recognises is replaced; other paths come back exactly
// as written. After a replacement, repeated and trailing slashes are gone, but ".." components are
// kept unfolded. The sole failure is a known variable whose directory the lookup cannot give,
// which from_json relies on.
Result<std::string> expand_path_variables(std::string_view path, const DirectoryLookup& lookup) {
  auto comps = path_components(path);
  if (comps.empty() || comps[0].kind != ComponentKind::Normal) return std::string(path);
  auto code = directory_code(comps[0].text);
  if (!code) return std::string(path);
  auto location = lookup(*code);
  if (!location) return fail("unknown path");
  std::string result = std::move(*location);
  for (size_t i = 1; i < comps.size(); ++i)
    if (comps[i].kind != ComponentKind::CurDir) push_path(result, comps[i].text);
  return result;
}

}  // namespace tavorin::families
