#pragma once
// Native objects the page creates, named by random 32-bit ids, in tables of
// three levels: per web view, per window and for the application.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavorin::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Stores the resource under a fresh random id (drawn again on a clash).
  uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Removes and answers the resource, or null when the id is not held.
  std::shared_ptr<Resource> take(uint32_t rid);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, std::shared_ptr<Resource>> items_;
};

class ResourceTables {
 public:
  ResourceTable& app() { return app_; }
  // Created on first use; a table stays alive while a caller holds it.
  std::shared_ptr<ResourceTable> window(const std::string& label);
  std::shared_ptr<ResourceTable> webview(const std::string& label);
  // Drops the tables of a destroyed window and its web views.
  void drop_window(const std::string& label);
  void drop_webview(const std::string& label);
  // Empties every table (at exit).
  void clear_all();

 private:
  std::mutex mutex_;
  ResourceTable app_;
  std::map<std::string, std::shared_ptr<ResourceTable>> windows_;
  std::map<std::string, std::shared_ptr<ResourceTable>> webviews_;
};

}  // namespace tavorin::bridge
