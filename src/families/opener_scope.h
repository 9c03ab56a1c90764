#pragma once
// The link opener's scope entries and the checks built on them: which URLs
// and which paths a page may hand to the system, and with which program.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "families/path_rules.h"
#include "support/glob.h"
#include "support/result.h"

namespace tavorin::families {

// The `app` member of an entry: which programs it admits.
struct ProgramChoice {
  enum class Kind {
    DefaultOnly,  // absent or null: the request must name no program
    Any,          // true: any program, or none
    Nothing,      // false: the entry never matches
    Named,        // a text: exactly that program, byte for byte
  };
  Kind kind = Kind::DefaultOnly;
  std::string name;

  bool admits(const std::optional<std::string>& program) const;
};

// One scope value of the opener family, in its URL form ({url, app?}) or its
// path form ({path, app?}); a value is read as the URL form first.
struct OpenerScopeEntry {
  std::optional<Glob> url;  // the URL form: the `url` text as a glob pattern
  bool is_path = false;
  // The path form: `path` with its leading directory variable expanded;
  // nullopt when that directory cannot be determined, and then the entry
  // takes part in no path test.
  std::optional<std::string> path;
  ProgramChoice app;
};

// Throws a nlohmann::json exception (which the scope supply turns into
// "error deserializing scope: {detail}") for a value of neither form.
void from_json(const nlohmann::json& value, OpenerScopeEntry& entry);

// Where path entries' directory variables point. The family installs the
// process's own table when it is set up; until then no variable is known.
void set_scope_directories(DirectoryLookup lookup);

using OpenerEntries = std::vector<std::shared_ptr<const OpenerScopeEntry>>;

// A URL-form deny entry whose pattern matches the whole URL as received
// refuses, whatever the program; otherwise a URL-form allow entry must match
// it and admit the program.
bool url_admitted(std::string_view url, const std::optional<std::string>& program,
                  const OpenerEntries& allow, const OpenerEntries& deny);

// The path as the file-system scope judges it (and as it is then opened):
// canonical when it exists, symbolic links resolved; otherwise its existing
// parents canonical and the rest with "." and ".." folded. Relative paths
// are taken from the current directory. Nothing when it cannot be resolved
// (too long for the system, a loop of links).
std::optional<std::string> resolve_scope_path(std::string_view path);

// The path patterns of the path-form entries. Each is added as written and
// again with its existing parent directories canonicalised.
class PathScope {
 public:
  // Fails with the pattern's own error text.
  static Result<PathScope> build(const OpenerEntries& allow, const OpenerEntries& deny,
                                 bool literal_leading_dot);

  // `resolved` comes from resolve_scope_path. A matching deny pattern
  // refuses; otherwise an allow pattern that matches must come from an entry
  // that admits the program.
  bool admits(std::string_view resolved, const std::optional<std::string>& program) const;

 private:
  struct Pattern {
    Glob glob;
    ProgramChoice app;
  };
  std::vector<Pattern> allow_;
  std::vector<Glob> deny_;
};

}  // namespace tavorin::families
