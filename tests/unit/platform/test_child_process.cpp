#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/child_process.h"

using namespace tavorin::platform;
using namespace std::chrono_literals;

TEST(RunAndWait, ProgramsLeftRunningAreBoundedAndMakeRoomAsTheyEnd) {
  const std::vector<std::string> slow{"sleep", "1"};
  for (size_t i = 0; i < kMaxLeftRunning; ++i) {
    auto left = run_and_wait(slow, 0ms);
    ASSERT_TRUE(left.has_value()) << i << ": " << left.error();
    EXPECT_FALSE(left->has_value()) << i;
  }
  // One more is not started at all, however quickly it would end.
  auto refused = run_and_wait({"true"}, 5s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::strerror(EAGAIN));
  // Once those have ended and been reaped, programs run again.
  auto again = refused;
  for (int i = 0; i < 100 && !again.has_value(); ++i) {
    std::this_thread::sleep_for(50ms);
    again = run_and_wait({"true"}, 5s);
  }
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, std::optional<int>(0));
}
