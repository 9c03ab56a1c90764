#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/random.h"

namespace tavorin {
namespace {

TEST(Random, FillsBuffersOfAnySize) {
  EXPECT_TRUE(random_bytes({}));
  // Past 256 bytes getrandom(2) may return short; the whole buffer must
  // still be written. A zeroed run of this length by chance is out of reach.
  std::vector<uint8_t> big(70000, 0);
  ASSERT_TRUE(random_bytes(big));
  const auto zero_tail = std::find_if(big.rbegin(), big.rend(), [](uint8_t b) { return b != 0; });
  EXPECT_LT(zero_tail - big.rbegin(), 64);
}

TEST(Random, DrawsDiffer) {
  std::array<uint8_t, 16> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);

  std::vector<uint32_t> values;
  for (int i = 0; i < 8; ++i) {
    auto v = random_u32();
    ASSERT_TRUE(v) << v.error();
    values.push_back(*v);
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace
}  // namespace tavorin
