// The machine's network interfaces and their hardware (link-level) addresses, as the device
// identifier needs them. Reads the kernel's interface list on every call; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct NetworkInterface {
    std::string name;
    bool isLoopback = false;
    // Six bytes of an Ethernet-like address; none when the interface has no such address.
    std::optional<std::array<std::uint8_t, 6>> hardwareAddress;
};

// Every interface with its hardware address, sorted by name. Empty when the list cannot be read.
std::vector<NetworkInterface> networkInterfaces();

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string formatHardwareAddress(const std::array<std::uint8_t, 6>& bytes);

} // namespace net
