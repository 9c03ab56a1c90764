#pragma once
// The resolved permissions: for every command key, the rules under which a
// call is allowed and those under which it is denied, plus the scope values
// granted with them. Built once; afterwards only the scope conversion caches
// change, under the table's own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/catalogue.h"
#include "access/origin.h"
#include "access/rule.h"
#include "support/result.h"

namespace tavorin::access {

using RuleList = std::vector<CommandRule>;
using RuleMap = std::map<std::string, RuleList, std::less<>>;

struct ScopeValues {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

class AccessTable {
 public:
  struct Contents {
    std::map<std::string, FamilyCatalogue, std::less<>> catalogue;
    RuleMap allow;
    RuleMap deny;
    std::map<uint64_t, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues, std::less<>> family_scopes;
    bool application_permissions = false;
  };

  explicit AccessTable(Contents contents);
  AccessTable(const AccessTable&) = delete;
  AccessTable& operator=(const AccessTable&) = delete;

  // The look-ups are exact, byte for byte, on the whole key; null when absent.
  const RuleList* allow_rules(std::string_view key) const { return find(c_.allow, key); }
  const RuleList* deny_rules(std::string_view key) const { return find(c_.deny, key); }
  const ScopeValues* command_scope(uint64_t scope_id) const;
  const ScopeValues* family_scopes(std::string_view family) const {
    return find(c_.family_scopes, family);
  }
  bool application_permissions() const { return c_.application_permissions; }

  const std::map<std::string, FamilyCatalogue, std::less<>>& catalogue() const {
    return c_.catalogue;
  }
  // The whole table, for a caller that builds a larger one from it.
  const Contents& contents() const { return c_; }
  const RuleMap& allow_map() const { return c_.allow; }
  const RuleMap& deny_map() const { return c_.deny; }
  const std::map<uint64_t, ScopeValues>& command_scopes() const { return c_.command_scopes; }
  const std::map<std::string, ScopeValues, std::less<>>& family_scope_map() const {
    return c_.family_scopes;
  }

  // The table's lock. It comes before any window record's lock: a caller
  // that needs both takes this one first.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  // Does not wait: the lock is owned only when it was free.
  std::unique_lock<std::mutex> lock(std::try_to_lock_t) const {
    return std::unique_lock(mutex_, std::try_to_lock);
  }

  // Run with lock() held. Deny rules whose context matches the origin refuse
  // outright (labels play no part there); otherwise copies of the allow rules
  // that match both the origin and the labels, in table order, or nullopt
  // when none does.
  std::optional<RuleList> match_rules(std::string_view key, std::string_view window_label,
                                      std::string_view webview_label,
                                      const RequestOrigin& origin) const;
  // The same rules as one shared, read-only list; null for none. Every call
  // of the page goes through here: for a local origin, whose answer depends
  // on the key and the labels alone, the copies were made once when the
  // table was built and are handed out as they are whenever every local
  // rule of the key passes the label test.
  std::shared_ptr<const RuleList> matched_rules(std::string_view key, std::string_view window_label,
                                                std::string_view webview_label,
                                                const RequestOrigin& origin) const;

  // Scope conversion caches, keyed by the entry type as well, so one scope
  // read as two types does not hand out the wrong one. Each takes the lock
  // itself; `convert` runs under it, once per key until it succeeds.
  using Converted = std::shared_ptr<const void>;
  using Converter = std::function<Result<Converted>(const ScopeValues&)>;
  Result<Converted> converted_command_scope(uint64_t scope_id, std::type_index type,
                                            const Converter& convert) const;
  Result<Converted> converted_family_scope(std::string_view family, std::type_index type,
                                           const Converter& convert) const;

 private:
  template <class Map>
  static const typename Map::mapped_type* find(const Map& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
  }

  // What a local origin meets under one key, worked out from the maps once.
  struct LocalView {
    bool denied = false;                      // some deny rule is local
    std::shared_ptr<const RuleList> allowed;  // the local allow rules; null: none
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  Contents c_;
  std::unordered_map<std::string, LocalView, KeyHash, std::equal_to<>> local_;
  mutable std::mutex mutex_;
  mutable std::map<std::pair<uint64_t, std::type_index>, Converted> command_cache_;
  mutable std::map<std::pair<std::string, std::type_index>, Converted> family_cache_;
};

// One rule before its patterns are compiled.
struct RuleSource {
  std::optional<uint64_t> scope_id;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::string> remote;  // URL pattern text; absent: local
};

// The table's contents before compilation, as the permission generator
// writes them (and as tests write small tables).
struct TableSource {
  std::map<std::string, FamilyCatalogue, std::less<>> catalogue;
  std::vector<std::pair<std::string, std::vector<RuleSource>>> allow;
  std::vector<std::pair<std::string, std::vector<RuleSource>>> deny;
  std::map<uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> family_scopes;
  bool application_permissions = false;
};

// Compiles every label and URL pattern (each distinct text once) and builds
// the table; fails, naming the pattern and its key, when one does not compile.
Result<std::shared_ptr<AccessTable>> build_table(TableSource source);

}  // namespace tavorin::access
