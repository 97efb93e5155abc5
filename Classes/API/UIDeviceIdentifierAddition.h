// The device identifier sent as "uuid" on every service call and used as the guest account's
// name: the MD5 of a hardware address (or, on a machine without one, an identifier made once per
// install) and the bundle identifier. Class operations only; thread-safe.
#pragma once

#include "Platform/Net/NetworkInterfaces.h"

#include <optional>
#include <string>
#include <vector>

class UIDeviceIdentifierAddition {
public:
    // The hardware address text ("%02X:..") of "en0" when there is one, else of the first
    // non-loopback interface with a hardware address (by name); nullopt when none has one.
    static std::optional<std::string> macaddress();
    // MD5 hex of "<address>-<bundle identifier>". Without a hardware address, a random identifier
    // kept in the app home stands in for it, so two installs never share the result. Worked out
    // once per app home and bundle identifier (and interface override).
    static std::string uniqueDeviceIdentifier();

    // The choice macaddress() makes, on a given interface list.
    static std::optional<std::string> chooseMacAddress(const std::vector<net::NetworkInterface>& interfaces);
    // The per-install stand-in, created on first use in Application Support.
    static std::string installIdentifier();
    // Tests replace the machine's interface list; nullopt reads the machine again.
    static void setInterfacesOverride(std::optional<std::vector<net::NetworkInterface>> interfaces);
};
