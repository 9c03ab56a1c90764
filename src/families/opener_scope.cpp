#include "families/opener_scope.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tavorin::families {

namespace fs = std::filesystem;

namespace {

std::mutex directories_mutex;
DirectoryLookup scope_directories;

// The lookup runs with the mutex held, so it must not call set_scope_directories: the mutex is not
// recursive. A lookup not yet installed and an unknown code both give nullopt.
std::optional<std::string> scope_directory(uint16_t code) {
  std::lock_guard lock(directories_mutex);
  if (!scope_directories) return std::nullopt;
  return scope_directories(code);
}

[[noreturn]] void not_an_entry(const nlohmann::json& value, const std::string& why) {
  throw nlohmann::json::other_error::create(501, why, &value);
}

ProgramChoice program_choice(const nlohmann::json& entry) {
  ProgramChoice choice;
  auto it = entry.find("app");
  if (it == entry.end() || it->is_null()) return choice;
  if (it->is_boolean()) {
    choice.kind = it->get<bool>() ? ProgramChoice::Kind::Any : ProgramChoice::Kind::Nothing;
  } else if (it->is_string()) {
    choice.kind = ProgramChoice::Kind::Named;
    choice.name = it->get<std::string>();
  } else {
    not_an_entry(entry,
                 std::string("`app` must be a boolean, a text or null, but is ") + it->type_name());
  }
  return choice;
}

}  // namespace

bool ProgramChoice::admits(const std::optional<std::string>& program) const {
  switch (kind) {
    case Kind::DefaultOnly:
      return !program;
    case Kind::Any:
      return true;
    case Kind::Nothing:
      return false;
    case Kind::Named:
      return program && *program == name;
  }
  return false;
}

void from_json(const nlohmann::json& value, OpenerScopeEntry& entry) {
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    // A member of the wrong type counts as absent, so {url: 5, path: "/a"} is read as the path
    // form.
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  entry = OpenerScopeEntry{};
  if (auto url = text_member("url")) {
    auto glob = Glob::compile(*url, GlobOptions{});
    if (!glob) not_an_entry(value, glob.error());
    entry.url = std::move(*glob);
  } else if (auto path = text_member("path")) {
    entry.is_path = true;
    // Only a directory that cannot be determined is tolerated; the entry then
    // simply admits nothing.
    auto expanded = expand_path_variables(*path, scope_directory);
    // The expanded text is what the entry keeps, so a lookup installed later does not change
    // entries already read.
    if (expanded) entry.path = std::move(*expanded);
  } else {
    not_an_entry(value,
                 "a scope entry of the opener is an object with a `url` or a `path` text, "
                 "and an optional `app`");
  }
  entry.app = program_choice(value);
}

void set_scope_directories(DirectoryLookup lookup) {
  std::lock_guard lock(directories_mutex);
  scope_directories = std::move(lookup);
}

bool url_admitted(std::string_view url, const std::optional<std::string>& program,
                  const OpenerEntries& allow, const OpenerEntries& deny) {
  // Path-form entries have no url and never match here, so they neither allow nor deny a URL.
  const auto matches = [&](const std::shared_ptr<const OpenerScopeEntry>& e) {
    return e->url && e->url->matches(url);
  };
  // A denied URL stays denied whichever program is named: otherwise naming
  // one would step around every deny entry written without `app`.
  for (const auto& e : deny)
    if (matches(e)) return false;
  for (const auto& e : allow)
    if (matches(e) && e->app.admits(program)) return true;
  return false;
}

std::optional<std::string> resolve_scope_path(std::string_view path) {
  // weakly_canonical resolves links only up to the first part that does not
  // exist, then folds the rest as text: "allowed/nope/../link" comes back as
  // "allowed/link" with the link still in it. Resolving the result again
  // until it no longer changes leaves no link unresolved; a path that cannot
  // be resolved at all (too long, a loop) is refused rather than folded.
  std::error_code ec;
  fs::path resolved = fs::absolute(fs::path(path), ec);
  if (ec) return std::nullopt;
  for (int round = 0; round < 40; ++round) {
    fs::path next = fs::weakly_canonical(resolved, ec).lexically_normal();
    if (ec) return std::nullopt;
    if (next == resolved) return next.string();
    resolved = std::move(next);
  }
  return std::nullopt;
}

namespace {

// The pattern with its longest existing parent directory canonicalised, or
// nullopt when no parent exists or nothing changes.
std::optional<std::string> with_canonical_parents(const std::string& pattern) {
  const fs::path written(pattern);
  std::vector<fs::path> tail{written.filename()};
  for (fs::path parent = written.parent_path(); !parent.empty();) {
    std::error_code ec;
    fs::path canonical = fs::canonical(parent, ec);
    if (!ec) {
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) canonical /= *it;
      if (canonical.string() == pattern) return std::nullopt;
      return canonical.string();
    }
    tail.push_back(parent.filename());
    fs::path up = parent.parent_path();
    if (up == parent) break;
    parent = std::move(up);
  }
  return std::nullopt;
}

}  // namespace

Result<PathScope> PathScope::build(const OpenerEntries& allow, const OpenerEntries& deny,
                                   bool literal_leading_dot) {
  GlobOptions options = GlobOptions::paths();
  options.literal_leading_dot = literal_leading_dot;
  PathScope scope;
  const auto add = [&](const OpenerScopeEntry& e, bool denied) -> Result<void> {
    if (!e.is_path || !e.path) return {};
    std::vector<std::string> texts{*e.path};
    // Paths reach admits with their links resolved, so a pattern written through a linked
    // directory would miss them without this second form. The written form is kept beside it.
    if (auto canonical = with_canonical_parents(*e.path)) texts.push_back(std::move(*canonical));
    for (const auto& text : texts) {
      auto glob = Glob::compile(text, options);
      if (!glob) return fail(glob.error());
      // A deny pattern drops the entry's `app`: it refuses the path for every program.
      if (denied)
        scope.deny_.push_back(std::move(*glob));
      else
        scope.allow_.push_back({std::move(*glob), e.app});
    }
    return {};
  };
  for (const auto& e : allow)
    if (auto r = add(*e, false); !r) return fail(r.error());
  for (const auto& e : deny)
    if (auto r = add(*e, true); !r) return fail(r.error());
  return scope;
}

bool PathScope::admits(std::string_view resolved, const std::optional<std::string>& program) const {
  for (const auto& glob : deny_)
    if (glob.matches(resolved)) return false;
  // An entry that matches but does not admit the program does not end the search, since a later
  // one may admit it.
  for (const auto& p : allow_)
    if (p.glob.matches(resolved) && p.app.admits(program)) return true;
  return false;
}

}  // namespace tavorin::families
