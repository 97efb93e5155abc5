/*
 * Gathers the kernel's interface list through getifaddrs into one entry per interface name, since
 * an interface appears once for each of its addresses. Keying a std::map by name merges those
 * records and yields the result sorted by name. The hardware address comes only from link-level
 * (AF_PACKET) records of six bytes that are not all zero. formatHardwareAddress renders such an
 * address as uppercase hex pairs joined by colons.
 */
#include "Platform/Net/NetworkInterfaces.h"

#include "Platform/Foundation/Digest.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace net {

std::vector<NetworkInterface> networkInterfaces() {
    std::map<std::string, NetworkInterface> byName;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name) continue;
        // operator[] creates the entry on the first record for a name; later records for the same
        // name only add to it.
        auto& entry = byName[it->ifa_name];
        entry.name = it->ifa_name;
        if (it->ifa_flags & IFF_LOOPBACK) entry.isLoopback = true;
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            // Link addresses of any other length leave hardwareAddress empty.
            if (ll->sll_halen == 6) {
                std::array<std::uint8_t, 6> bytes{};
                std::copy(ll->sll_addr, ll->sll_addr + 6, bytes.begin());
                // An all-zero address (loopback, tunnels) identifies nothing.
                if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
                    entry.hardwareAddress = bytes;
            }
        }
    }
    // The list is freed only after the loop, because every name has already been copied into a
    // std::string.
    freeifaddrs(list);
    std::vector<NetworkInterface> out;
    out.reserve(byName.size());
    for (auto& [name, entry] : byName)
        out.push_back(std::move(entry));
    return out;
}

std::string formatHardwareAddress(const std::array<std::uint8_t, 6>& b) {
    std::string text;
    for (std::uint8_t byte : b) {
        // A colon goes before every byte but the first, so {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}
        // gives "0A:1B:2C:3D:4E:5F".
        if (!text.empty()) text += ':';
        text +=
            fnd::hexEncode(std::string_view(reinterpret_cast<const char*>(&byte), 1), fnd::HexCase::Upper);
    }
    return text;
}

} // namespace net
