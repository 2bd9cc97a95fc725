// a * b / c over the whole 64-bit range, where the product needs 128 bits.
#include "platform/time/mul_div.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t kMax = UINT64_MAX;

struct MulDivCase {
  uint64_t a, b, c, down, up;
};

constexpr MulDivCase kCases[] = {
    {3, 5, 7, 2, 3},
    {0, kMax, 1, 0, 0},
    {kMax, kMax, kMax, kMax, kMax},
    {kMax, 2, 3, 12297829382473034410u, 12297829382473034410u},
    {1000000000000000000u, 1193182, 1000000000, 1193182000000000u, 1193182000000000u},
    {1099511627779u, 1099511627781u, 2199023255553u, 549755813891u, 549755813892u},
    {123456789, 987654321, 1000, 121932631112635u, 121932631112636u},
    {uint64_t{1} << 63, 4, 1, kMax, kMax},      // saturates
    {31, 1190112520884487201u, 2, kMax, kMax},  // 2^65 - 1: the quotient is kMax, 1 left over
    {kMax, kMax, 1, kMax, kMax},
    {uint64_t{1} << 32, uint64_t{1} << 32, 1, kMax, kMax},  // the upper half equal to c
    {uint64_t{1} << 32, uint64_t{1} << 32, 2, uint64_t{1} << 63, uint64_t{1} << 63},
    {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFE00000001u, 0xFFFFFFFE00000001u},  // carries within
};

TEST(MulDiv, TableOfProducts) {
  for (const MulDivCase& c : kCases) {
    EXPECT_EQ(platform::mulDiv(c.a, c.b, c.c), c.down) << c.a << " * " << c.b << " / " << c.c;
    EXPECT_EQ(platform::mulDivUp(c.a, c.b, c.c), c.up) << c.a << " * " << c.b << " / " << c.c;
  }
}

static_assert(platform::mulDiv(65536, 1000000000, 1193182) == 54925401);  // one tick in ns

}  // namespace
