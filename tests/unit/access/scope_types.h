#pragma once
// Scope entry types of the kinds a family declares, for the scope tests.

#include <nlohmann/json.hpp>
#include <string>

namespace tavorin::access::testing {

struct UrlScope {
  std::string url;
};
inline void from_json(const nlohmann::json& j, UrlScope& s) { j.at("url").get_to(s.url); }

struct PathScope {
  std::string path;
};
inline void from_json(const nlohmann::json& j, PathScope& s) { j.at("path").get_to(s.path); }

}  // namespace tavorin::access::testing
