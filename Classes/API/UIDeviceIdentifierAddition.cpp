/*
 * Derives a per-device identifier by hashing a hardware address with the bundle identifier,
 * falling back to a random per-install identifier kept in Application Support when no address
 * exists. The result is cached per app home and bundle identifier. One mutex covers the interface
 * override, the cache, its generation counter and the install-identifier file. The interface read
 * and the hashing run outside that mutex, and a generation check discards any result that was
 * computed while an override changed.
 */
#include "Classes/API/UIDeviceIdentifierAddition.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>

namespace {

std::mutex g_mutex;
// When set, this list replaces the machine's interfaces in macaddress; nullopt means the machine
// is read.
std::optional<std::vector<net::NetworkInterface>> g_interfacesOverride;

// The identifier of the last (app home, bundle identifier) asked for: reading the machine's
// interfaces costs system calls on every request otherwise, and the identifier must not change
// under a running application anyway. A new interface override starts over.
struct CachedIdentifier {
    std::filesystem::path home;
    std::string bundleIdentifier;
    std::string identifier;
};
std::optional<CachedIdentifier> g_cached;
std::uint64_t g_generation = 0; // bumped by each override, so a late computation is not kept

constexpr const char* kInstallIdentifierFile = "InstallIdentifier";

// Accepts exactly 32 lower-case hex digits; upper case or any stray character fails.
bool isIdentifierText(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Takes four 32-bit draws and keeps four bytes of each, low byte first, giving 16 bytes before hex
// encoding.
std::string randomIdentifier() {
    std::random_device rd;
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        unsigned v = rd();
        for (int b = 0; b < 4; ++b)
            bytes += char((v >> (8 * b)) & 0xff);
    }
    return fnd::hexEncode(bytes);
}

} // namespace

std::optional<std::string>
UIDeviceIdentifierAddition::chooseMacAddress(const std::vector<net::NetworkInterface>& interfaces) {
    // en0 wins wherever it sits in the list, and its loopback flag is not checked.
    for (const auto& i : interfaces)
        if (i.name == "en0" && i.hardwareAddress) return net::formatHardwareAddress(*i.hardwareAddress);
    std::vector<const net::NetworkInterface*> candidates;
    for (const auto& i : interfaces)
        if (!i.isLoopback && i.hardwareAddress) candidates.push_back(&i);
    if (candidates.empty()) return std::nullopt;
    // The fallback picks by byte order of names: given lo0 (loopback), en1 and bridge0, where en1
    // and bridge0 have addresses, bridge0 is chosen because 'b' sorts before 'e'.
    auto first = std::min_element(candidates.begin(), candidates.end(),
                                  [](const auto* a, const auto* b) { return a->name < b->name; });
    return net::formatHardwareAddress(*(*first)->hardwareAddress);
}

std::optional<std::string> UIDeviceIdentifierAddition::macaddress() {
    // The override is copied under the lock, and the possibly slow interface query runs after the
    // lock is released.
    std::optional<std::vector<net::NetworkInterface>> overridden;
    {
        std::lock_guard lock(g_mutex);
        overridden = g_interfacesOverride;
    }
    return chooseMacAddress(overridden ? *overridden : net::networkInterfaces());
}

std::string UIDeviceIdentifierAddition::installIdentifier() {
    // Held for the whole read-or-create step, so two concurrent first calls cannot write different
    // identifiers.
    std::lock_guard lock(g_mutex);
    const auto file = fnd::AppHome::applicationSupport() / kInstallIdentifierFile;
    if (auto text = fnd::readFile(file); text) {
        std::string id = *text;
        // Trailing newlines (as written below) and carriage returns are stripped before
        // validation; a file with any other content is replaced by a fresh identifier.
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
            id.pop_back();
        if (isIdentifierText(id)) return id;
    }
    std::string id = randomIdentifier();
    // Both failures are only logged and the new value is returned either way; if nothing was kept,
    // a later call finds no file and makes another identifier.
    fnd::logIfFailed("creating the device identifier's folder", fnd::createDirectories(file.parent_path()));
    // Without a place to keep it the identifier still differs per install; it just is not kept.
    fnd::logIfFailed("keeping the device identifier", fnd::writeFileAtomically(file, id + "\n"));
    return id;
}

std::string UIDeviceIdentifierAddition::uniqueDeviceIdentifier() {
    auto home = fnd::AppHome::root();
    std::string bundleIdentifier = fnd::Bundle::mainBundle().bundleIdentifier();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(g_mutex);
        // A hit needs both the home and the bundle identifier to match the cached pair.
        if (g_cached && g_cached->home == home && g_cached->bundleIdentifier == bundleIdentifier)
            return g_cached->identifier;
        generation = g_generation;
    }
    // installIdentifier takes g_mutex itself, so this step must run only after the lock above has
    // been released.
    std::string address = macaddress().value_or("");
    if (address.empty()) address = installIdentifier();
    std::string identifier = fnd::md5Hex(address + "-" + bundleIdentifier);
    std::lock_guard lock(g_mutex);
    // If setInterfacesOverride ran in the meantime, the result is returned but not cached, so the
    // next call recomputes with the new list.
    if (generation == g_generation)
        g_cached = CachedIdentifier{std::move(home), std::move(bundleIdentifier), identifier};
    return identifier;
}

void UIDeviceIdentifierAddition::setInterfacesOverride(
    std::optional<std::vector<net::NetworkInterface>> interfaces) {
    std::lock_guard lock(g_mutex);
    g_interfacesOverride = std::move(interfaces);
    // Clearing the cache and bumping the generation together makes both cached and in-flight
    // results stale.
    g_cached.reset();
    ++g_generation;
}
