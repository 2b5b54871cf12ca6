#include "ui/labels.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Rates whose minute, ten-minute or hour frame counts wrap to 0 in 32 bits
// (1 << 28 frames a second wraps the hour, 1 << 30 every block) give some
// four-field text instead of a division by zero.
TEST(AuditTimecode, WrappingRatesNeverDivideByZero) {
    for (uint32_t rate : {1u << 28, 1u << 30, 3u << 30}) {
        for (int drop : {0, 1}) {
            std::string text = tc_to_str(12345, rate, drop);
            EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 3) << rate << " " << text;
        }
    }
}

}  // namespace
