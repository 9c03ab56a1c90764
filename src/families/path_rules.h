#pragma once
// The path family's text rules for "/"-separated paths. A "\" is an ordinary
// character here. Pure functions, so every rule is tested without a file
// system; only `resolve` reads the current directory.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin::families {

enum class ComponentKind { Root, CurDir, ParentDir, Normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // a view into the path that was split
};

// Splits at "/": a leading "/" is the root; empty components and "." are
// dropped, except that a leading "." is a current-directory component.
std::vector<PathComponent> path_components(std::string_view path);

// Appends to a path the way a path buffer does: an absolute `tail` replaces
// everything, otherwise a "/" goes between unless `path` is empty or already
// ends in one.
void push_path(std::string& path, std::string_view tail);

// Resolves "." and ".." textually. The relative form appends a normal
// component as text after a "/" unless the result already ends in "/" or
// "\"; the absolute form appends it as a path component (after a "/" unless
// the result ends in "/"). A ".." at the start of a relative path is dropped;
// the root stays the root.
std::string normalize_relative(std::string_view path);
std::string normalize_absolute(std::string_view path);

// The eight commands, as text functions.
std::string normalize_command(std::string_view path);
std::string join_command(const std::vector<std::string>& paths);
Result<std::string> resolve_command(const std::vector<std::string>& paths);
Result<std::string> resolve_from(std::string current_dir, const std::vector<std::string>& paths);
Result<std::string> dirname_command(std::string_view path);
Result<std::string> extname_command(std::string_view path);
Result<std::string> basename_command(std::string_view path, const std::optional<std::string>& ext);
bool is_absolute_command(std::string_view path);

// Where a directory code is on this machine; nullopt when it has none.
using DirectoryLookup = std::function<std::optional<std::string>(uint16_t code)>;

// The location of a directory joined with `path`. For the resources folder
// (11) the path is rebuilt first ("/" -> "_root_", ".." -> "_up_", "."
// dropped) so it cannot leave the folder; for every other code it is
// appended as given, so an absolute path replaces the location.
Result<std::string> resolve_directory(uint16_t code, const std::optional<std::string>& path,
                                      const DirectoryLookup& lookup);

// Expands a leading directory variable ("$APPDATA/x" -> location + "/x").
// A path whose first component is no known variable comes back unchanged.
Result<std::string> expand_path_variables(std::string_view path, const DirectoryLookup& lookup);

}  // namespace tavorin::families
