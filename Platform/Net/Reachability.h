// Reachability: whether the device can reach the network at all, judged by an interface that is up
// and carries a default route (IPv4 or IPv6). Tests fix the answer with setOverride().
// Thread-safe; stateless apart from the override.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

class Reachability {
public:
    // The override when set, else a look at the kernel's routing tables.
    static bool isReachable();
    // Loopback hosts ("localhost", 127.0.0.0/8, ::1) are always reachable; others as isReachable().
    static bool isHostReachable(std::string_view host);
    static void setOverride(std::optional<bool> reachable);

    // Reads the texts of /proc/net/route and /proc/net/ipv6_route: true when a route to the
    // default destination is up on an interface other than loopback.
    static bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes);
};

} // namespace net
