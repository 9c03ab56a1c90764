#pragma once
// The permission vocabulary each command family publishes: named entries that
// allow or deny commands (and may carry scope values), and named groups.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavorin::access {

// null, a flag, a number, a text, a list, or a map ordered by key (byte-wise).
using ScopeValue = nlohmann::json;

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // References in stored order: "allow-version" within the catalogue, or a
  // full "<catalogue>:<identifier>" (the last colon splits).
  std::vector<std::string> members;
};

struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<uint32_t> version;
};

struct FamilyCatalogue {
  std::string name;  // "core:window", "opener", ...
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> entries;
  std::map<std::string, PermissionGroup, std::less<>> groups;  // besides the default one
  std::optional<ScopeValue> scope_schema;
};

}  // namespace tavorin::access
