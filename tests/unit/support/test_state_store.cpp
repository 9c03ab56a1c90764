/*
 * Checks that a stored value is handed back rather than rebuilt, and that threads racing on an
 * empty store end up sharing one object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/state_store.h"

namespace tavorin {
namespace {

struct Counter {
  int value = 0;
};

TEST(StateStore, GetOrPutMakesTheValueOnceAndKeepsWhatIsThere) {
  StateStore store;
  int made = 0;
  const auto make = [&made] {
    ++made;
    return std::make_shared<Counter>();
  };
  auto first = store.get_or_put<Counter>(make);
  // A fresh Counter holds 0, so reading 7 below proves that both calls returned the same object.
  first->value = 7;
  EXPECT_EQ(store.get_or_put<Counter>(make)->value, 7);
  EXPECT_EQ(made, 1);

  StateStore other;
  other.put(std::make_shared<Counter>(Counter{3}));
  EXPECT_EQ(other.get_or_put<Counter>()->value, 3);
}

TEST(StateStore, RacingCallersAllGetTheValueStoredFirst) {
  StateStore store;
  std::atomic<bool> go{false};
  // Sized before the threads start, so each one writes its own slot without a lock.
  std::vector<std::shared_ptr<Counter>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = store.get_or_put<Counter>();
    });
  go = true;
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, store.try_get<Counter>());
}

}  // namespace
}  // namespace tavorin
