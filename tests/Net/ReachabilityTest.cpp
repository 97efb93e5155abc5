/*
 * Tests reachability by feeding hand-written IPv4 and IPv6 routing-table text to the default-route
 * parser, then checks the process-wide override and the loopback rule through the public static
 * calls.
 */
#include "Platform/Net/Reachability.h"

#include <gtest/gtest.h>

namespace {

const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct RouteCase {
    const char* name;
    std::string ipv4;
    std::string ipv6;
    bool expected;
};

TEST(Reachability, DefaultRouteIsReadFromTheRoutingTables) {
    // This row is a local-network route with a zero gateway column; on its own it must not count
    // as a default route.
    const std::string lan = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    // The two IPv4 default-route cases differ only in the Flags column, so that column alone
    // decides up or down. Empty and unparseable text yield false rather than an error. The IPv6
    // cases give the IPv4 side a bare header or nothing, so their result comes from the IPv6 text
    // alone.
    const std::vector<RouteCase> cases = {
        {"default route up",
         std::string(kHeader) + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" + lan, "",
         true},
        {"only a local network", std::string(kHeader) + lan, "", false},
        {"default route down",
         std::string(kHeader) + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", "", false},
        {"default route on loopback",
         std::string(kHeader) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false},
        {"nothing at all", "", "", false},
        {"garbage", "not a routing table\n\n\t\t", "neither\n", false},
        {"ipv6 default route", kHeader,
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n",
         true},
        {"ipv6 default on loopback only", "",
         "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n",
         false},
        {"ipv6 prefix route only", "",
         "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
         "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::Reachability::hasDefaultRoute(c.ipv4, c.ipv6), c.expected) << c.name;
}

TEST(Reachability, OverrideDecidesUntilCleared) {
    // The override is shared static state, so each test clears it with nullopt at its end to leave
    // later tests on the real check.
    net::Reachability::setOverride(false);
    EXPECT_FALSE(net::Reachability::isReachable());
    EXPECT_FALSE(net::Reachability::isHostReachable("service.example.com"));
    net::Reachability::setOverride(true);
    EXPECT_TRUE(net::Reachability::isReachable());
    net::Reachability::setOverride(std::nullopt);
}

TEST(Reachability, LoopbackHostsAreAlwaysReachable) {
    net::Reachability::setOverride(false);
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "[::1]"})
        EXPECT_TRUE(net::Reachability::isHostReachable(host)) << host;
    net::Reachability::setOverride(std::nullopt);
}

} // namespace
