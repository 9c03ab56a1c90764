#pragma once
// Shared services keyed by their type, one value a type. Families put their
// state here during setup and look it up later, from any thread.

#include <any>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "support/fatal.h"

namespace tavorin {

class StateStore {
 public:
  // Stores value unless a value of that type is already there; answers
  // whether it was stored.
  template <class T>
  bool put(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }
  // The value of type T, made by make() and stored when there is none yet.
  // Threads that race here may each make one; the first stored is the one
  // every caller gets.
  template <class T, class Make>
  std::shared_ptr<T> get_or_put(const Make& make) {
    if (auto v = try_get<T>()) return v;
    std::shared_ptr<T> fresh = make();
    std::lock_guard lock(mutex_);
    auto it = values_.emplace(std::type_index(typeid(T)), std::move(fresh)).first;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }
  template <class T>
  std::shared_ptr<T> get_or_put() {
    return get_or_put<T>([] { return std::make_shared<T>(); });
  }
  // Looking up state that was never registered is a programming error.
  template <class T>
  std::shared_ptr<T> get(const char* name) const {
    if (auto v = try_get<T>()) return v;
    fatal(std::string("shared state `") + name + "` was looked up before it was registered");
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace tavorin
