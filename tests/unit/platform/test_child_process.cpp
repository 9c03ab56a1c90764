#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/child_process.h"

using namespace tavorin::platform;
using namespace std::chrono_literals;

TEST(RunAndWait, ProgramsLeftRunningAreBoundedAndMakeRoomAsTheyEnd) {
  // More callers at once than may be left running, each with a program that
  // outlasts its patience: the bound holds while they are still waiting.
  const size_t callers = kMaxLeftRunning + 8;
  std::atomic<size_t> left{0}, refused{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      auto answer = run_and_wait({"sleep", "3"}, 300ms);
      if (answer && !answer->has_value()) ++left;
      if (!answer && answer.error() == std::strerror(EAGAIN)) ++refused;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(left, kMaxLeftRunning);
  EXPECT_EQ(refused, callers - kMaxLeftRunning);
  // One more is not started at all, however quickly it would end.
  auto again = run_and_wait({"true"}, 5s);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), std::strerror(EAGAIN));
  // Once those have ended and been reaped, programs run again.
  for (int i = 0; i < 200 && !again.has_value(); ++i) {
    std::this_thread::sleep_for(50ms);
    again = run_and_wait({"true"}, 5s);
  }
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, std::optional<int>(0));
}
