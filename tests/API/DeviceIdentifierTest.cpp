/*
 * Tests how the device identifier is made. A hardware address is chosen from the network
 * interfaces, and the identifier is the MD5 hex of that address, a dash and the bundle identifier.
 * When no usable address exists, a random per-install value stored under application support takes
 * its place. Stored text that is not such a value is replaced. The fixture clears the interface
 * override after each test.
 */
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Builds an interface record in field order: name, loopback flag, optional six-byte address.
net::NetworkInterface iface(std::string name, std::optional<std::array<std::uint8_t, 6>> mac,
                            bool loopback = false) {
    return {std::move(name), loopback, mac};
}

const std::array<std::uint8_t, 6> kA{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::array<std::uint8_t, 6> kB{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
const std::array<std::uint8_t, 6> kC{0xf0, 0x0d, 0xbe, 0xef, 0x00, 0x01};

// The table's expectations: "en0" with an address is taken; otherwise, among non-loopback
// interfaces that have an address, the first by name ("enp0s3" before "wlan0"). An "en0" without
// an address is passed over, and when nothing qualifies the result is nullopt. The address is
// printed as upper-case hex pairs joined by colons.
TEST(DeviceIdentifier, HardwareAddressChoice) {
    struct Case {
        const char* name;
        std::vector<net::NetworkInterface> list;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {"en0 wins",
         {iface("eth0", kB), iface("en0", kA), iface("lo", std::nullopt, true)},
         "00:1A:2B:3C:4D:5E"},
        {"first by name",
         {iface("wlan0", kC), iface("enp0s3", kB), iface("lo", std::nullopt, true)},
         "02:42:AC:11:00:02"},
        {"en0 without an address", {iface("en0", std::nullopt), iface("eth1", kC)}, "F0:0D:BE:EF:00:01"},
        {"loopback never counts", {iface("lo", kA, true), iface("a0", std::nullopt)}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UIDeviceIdentifierAddition::chooseMacAddress(c.list), c.chosen) << c.name;
}

class DeviceIdentifierTest : public testing_support::AppTest {
protected:
    // Without this reset, the override set by a test would leak into later tests that expect the
    // real interfaces.
    void TearDown() override { UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt); }
};

// The fixed override makes the expected value computable here: MD5 hex of "00:1A:2B:3C:4D:5E-"
// followed by the bundle identifier.
TEST_F(DeviceIdentifierTest, IdentifierIsMD5OfAddressAndBundleIdentifier) {
    UIDeviceIdentifierAddition::setInterfacesOverride(std::vector{iface("en0", kA)});
    const std::string bundleId = fnd::Bundle::mainBundle().bundleIdentifier();
    ASSERT_FALSE(bundleId.empty());
    EXPECT_EQ(UIDeviceIdentifierAddition::macaddress(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(UIDeviceIdentifierAddition::uniqueDeviceIdentifier(),
              fnd::md5Hex("00:1A:2B:3C:4D:5E-" + bundleId));
}

TEST_F(DeviceIdentifierTest, WithoutHardwareAddressEachInstallHasItsOwnIdentifier) {
    UIDeviceIdentifierAddition::setInterfacesOverride(std::vector{iface("lo", std::nullopt, true)});
    const std::string first = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(UIDeviceIdentifierAddition::uniqueDeviceIdentifier(), first) << "kept for the install";
    // The per-install value is not the hash that a missing address would give with "(null)" in its
    // place.
    EXPECT_NE(first, fnd::md5Hex("(null)-" + fnd::Bundle::mainBundle().bundleIdentifier()));
    EXPECT_TRUE(fnd::fileExists(fnd::AppHome::applicationSupport() / "InstallIdentifier"));

    // Another install: another app home.
    const auto home = fnd::AppHome::root();
    const auto other = home / "other-install";
    fnd::AppHome::setRoot(other);
    const std::string second = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    fnd::AppHome::setRoot(home);
    EXPECT_NE(first, second);
    EXPECT_EQ(UIDeviceIdentifierAddition::uniqueDeviceIdentifier(), first);
}

// An empty interface list forces the install-identifier path. The stored text is not 32 lower-case
// hex characters, so it is replaced with a new one, and that new value is then kept.
TEST_F(DeviceIdentifierTest, DamagedInstallIdentifierIsReplaced) {
    UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{});
    const auto file = fnd::AppHome::applicationSupport() / "InstallIdentifier";
    ASSERT_TRUE(fnd::createDirectories(file.parent_path()));
    ASSERT_TRUE(fnd::writeFileAtomically(file, "../../etc/passwd"));
    const std::string id = UIDeviceIdentifierAddition::installIdentifier();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(UIDeviceIdentifierAddition::installIdentifier(), id);
}

} // namespace
