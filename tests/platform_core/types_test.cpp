/*
 * Pins result code values and word packing: MAKELONG takes the low half first, and S_FALSE still
 * counts as success.
 */
#include "platform/core/Types.h"

#include <gtest/gtest.h>

TEST(Types, ResultCodesKeepTheirWindowsValues) {
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_ABORT), 0x80004004u);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(LOWORD(MAKELONG(0x1234, 0xABCD)), 0x1234);
  EXPECT_EQ(HIWORD(MAKELONG(0x1234, 0xABCD)), 0xABCD);
}
