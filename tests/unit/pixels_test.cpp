#include <gtest/gtest.h>

#include "kernels/pixels.h"

namespace {

TEST(ClampToByte, Table) {
    struct Case { double v; int32_t expected; };
    const Case cases[] = {{300.0, 255}, {255.0, 255}, {254.999, 254}, {12.99, 12}, {-0.5, 0}, {-300.0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ClampToByte(c.v), c.expected) << c.v;
}

}  // namespace
