/*
 * Stores shared native objects under random ids, in one table for the application and one for each
 * window or web view label that asks. Each table has its own lock, and a further lock guards the
 * maps from label to table. Resources that are cleared or dropped are moved or copied out under a
 * lock and released after it, since their destructors may come back to the tables.
 */
#include "bridge/resources.h"

#include <vector>

#include "support/fatal.h"
#include "support/random.h"

namespace tavorin::bridge {

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  for (;;) {
    auto rid = random_u32();
    if (!rid) fatal("failed to get random bytes");
    // The pointer is copied, not moved, so it is still there for the next draw when the id is
    // already held.
    if (items_.emplace(*rid, resource).second) return *rid;
  }
}

std::shared_ptr<Resource> ResourceTable::get(uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take(uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(rid);
  if (it == items_.end()) return nullptr;
  auto r = std::move(it->second);
  items_.erase(it);
  return r;
}

void ResourceTable::clear() {
  std::unordered_map<uint32_t, std::shared_ptr<Resource>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(items_);
  }
  // Released outside the lock: a resource's destructor may reach other tables.
}

size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

namespace {
// Call with the lock of the maps held. Indexing an unknown label inserts a null pointer, which is
// filled before it is returned.
std::shared_ptr<ResourceTable> table_in(
    std::map<std::string, std::shared_ptr<ResourceTable>>& tables, const std::string& label) {
  auto& slot = tables[label];
  if (!slot) slot = std::make_shared<ResourceTable>();
  return slot;
}
}  // namespace

std::shared_ptr<ResourceTable> ResourceTables::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return table_in(windows_, label);
}

std::shared_ptr<ResourceTable> ResourceTables::webview(const std::string& label) {
  std::lock_guard lock(mutex_);
  return table_in(webviews_, label);
}

void ResourceTables::drop_window(const std::string& label) {
  // Declared before the lock guard and so destroyed after it: if this is the last reference, the
  // table's resources are released with the lock free.
  std::shared_ptr<ResourceTable> gone;
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    gone = std::move(it->second);
    windows_.erase(it);
  }
}

void ResourceTables::drop_webview(const std::string& label) {
  std::shared_ptr<ResourceTable> gone;
  std::lock_guard lock(mutex_);
  if (auto it = webviews_.find(label); it != webviews_.end()) {
    gone = std::move(it->second);
    webviews_.erase(it);
  }
}

void ResourceTables::clear_all() {
  app_.clear();
  // The tables are emptied outside this lock: a resource's destructor may
  // reach the tables again.
  std::vector<std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard lock(mutex_);
    // The copied pointers keep each table alive through the loop below, even if its label is
    // dropped meanwhile.
    for (auto& [_, t] : windows_) tables.push_back(t);
    for (auto& [_, t] : webviews_) tables.push_back(t);
  }
  for (auto& t : tables) t->clear();
}

}  // namespace tavorin::bridge
