#pragma once
// The scope entries a command receives: the scope values granted with the
// rules that allowed its request, or granted to its whole family, converted
// into the family's entry type once and shared from then on.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "access/request.h"
#include "access/table.h"
#include "support/result.h"

namespace tavorin::access {

// The family key of an application command's scopes.
inline constexpr std::string_view kAppScopeKey = "__app-acl__";

template <class T>
struct ScopeEntries {
  std::vector<std::shared_ptr<const T>> allow;
  std::vector<std::shared_ptr<const T>> deny;
};

template <class T>
struct RequestScope : ScopeEntries<T> {};
template <class T>
struct FamilyScope : ScopeEntries<T> {};

namespace detail {

// Every allowed value, then every denied one, in stored order; T needs a
// nlohmann from_json conversion.
template <class T>
Result<AccessTable::Converted> convert_scope(const ScopeValues& values) {
  auto out = std::make_shared<ScopeEntries<T>>();
  try {
    for (const ScopeValue& v : values.allow)
      out->allow.push_back(std::make_shared<const T>(v.get<T>()));
    for (const ScopeValue& v : values.deny)
      out->deny.push_back(std::make_shared<const T>(v.get<T>()));
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("error deserializing scope: ") + e.what());
  }
  return AccessTable::Converted(std::move(out));
}

}  // namespace detail

// The scope entries of the rules that allowed `request`, in rule order,
// duplicates kept; both lists empty when the request carries no rule list.
// The error is the answer text "error deserializing scope: {detail}".
template <class T>
Result<RequestScope<T>> request_scope(const AccessTable& table, const AuthorisedRequest& request) {
  RequestScope<T> scope;
  if (!request.rules) return scope;
  for (const CommandRule& rule : *request.rules) {
    if (!rule.scope_id) continue;
    auto converted =
        table.converted_command_scope(*rule.scope_id, typeid(T), &detail::convert_scope<T>);
    if (!converted) return fail(std::move(converted.error()));
    const auto& entries = *static_cast<const ScopeEntries<T>*>(converted->get());
    scope.allow.insert(scope.allow.end(), entries.allow.begin(), entries.allow.end());
    scope.deny.insert(scope.deny.end(), entries.deny.begin(), entries.deny.end());
  }
  return scope;
}

// The scope entries granted to every command of `family_key` (the family
// name, or kAppScopeKey for application commands).
template <class T>
Result<FamilyScope<T>> family_scope(const AccessTable& table, std::string_view family_key) {
  auto converted = table.converted_family_scope(family_key, typeid(T), &detail::convert_scope<T>);
  if (!converted) return fail(std::move(converted.error()));
  const auto& entries = *static_cast<const ScopeEntries<T>*>(converted->get());
  FamilyScope<T> scope;
  scope.allow = entries.allow;
  scope.deny = entries.deny;
  return scope;
}

}  // namespace tavorin::access
