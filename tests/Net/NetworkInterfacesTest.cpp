/*
 * Checks the network-interface helpers: hardware addresses format as fixed-width upper-case hex
 * pairs, and the live interface list of the machine running the test is sorted by name and has no
 * unnamed entries.
 */
#include "Platform/Net/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(NetworkInterfaces, HardwareAddressTextIsUpperCaseHexWithColons) {
    struct Case {
        std::array<std::uint8_t, 6> bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "00:1A:2B:3C:4D:5E"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "FF:FF:FF:FF:FF:FF"},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, "02:00:00:00:00:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::formatHardwareAddress(c.bytes), c.text);
}

// This runs against the real host, so only properties are checked; an empty list passes, since
// is_sorted holds for it.
TEST(NetworkInterfaces, ListIsSortedAndLoopbackHasNoHardwareAddress) {
    auto list = net::networkInterfaces();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    for (const auto& i : list) {
        EXPECT_FALSE(i.name.empty());
        if (i.isLoopback) {
            EXPECT_FALSE(i.hardwareAddress) << i.name;
        }
    }
}

} // namespace
