/*
 * Checks how FormatErrorText writes a negative code and zero, which gets a leading blank.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatErrorText, NegativeCodesHaveNoLeadingBlank)
{
    EXPECT_EQ(FormatErrorText("Head", {-5, "bad"}), "Head\r\rError # -5 - bad");
    EXPECT_EQ(FormatErrorText("Head", {0, ""}), "Head\r\rError #  0 - ");
}

}  // namespace
