/*
 * Judges network reachability from the text of the kernel's IPv4 and IPv6 routing tables, read
 * from /proc on every call unless a process-wide override is set. The override is guarded by one
 * mutex. Each table is split into lines and whitespace-separated fields, and its numeric columns
 * are parsed as hex. A line that is too short, is a header, is on loopback or fails to parse is
 * skipped. hasDefaultRoute takes the texts as arguments, so it can be fed any text and not just
 * /proc.
 */
#include "Platform/Net/Reachability.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace net {
namespace {

std::mutex g_overrideMutex;
std::optional<bool> g_override;

// Returns an empty string when the file cannot be opened, which hasDefaultRoute reads as no
// routes, so a missing table counts as unreachable.
std::string readProcFile(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs of spaces or tabs separate fields, and leading or trailing blanks yield no empty field.
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) out.emplace_back(line.substr(start, i - start));
    }
    return out;
}

// A last line without a newline is still passed on, and a trailing newline adds no extra empty
// call, because pos then equals the size.
template <typename Fn> void forEachLine(std::string_view text, Fn&& fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        fn(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

// The whole string must be hex digits; stoul throws on no digits or overflow, and that is caught
// and returned as false.
bool parseHex(const std::string& s, unsigned long& out) {
    if (s.empty()) return false;
    try {
        std::size_t used = 0;
        out = std::stoul(s, &used, 16);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

constexpr unsigned long kRouteUp = 0x0001; // RTF_UP

} // namespace

bool Reachability::hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes) {
    bool found = false;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    forEachLine(ipv4Routes, [&](std::string_view line) {
        auto f = fields(line);
        // Once a default route is found, every later line is ignored.
        if (found || f.size() < 8 || f[0] == "Iface" || f[0] == "lo") return;
        unsigned long dest = 0, flags = 0, mask = 0;
        if (!parseHex(f[1], dest) || !parseHex(f[3], flags) || !parseHex(f[7], mask)) return;
        // A default route has destination 0 and mask 0; a flags field of "0003" has the up bit
        // set, so it counts.
        if (dest == 0 && mask == 0 && (flags & kRouteUp)) found = true;
    });
    // dest prefixlen src srcprefixlen nexthop metric refcnt use flags iface
    forEachLine(ipv6Routes, [&](std::string_view line) {
        auto f = fields(line);
        if (found || f.size() < 10 || f[9] == "lo") return;
        unsigned long prefix = 1, flags = 0;
        if (!parseHex(f[1], prefix) || !parseHex(f[8], flags)) return;
        // The unspecified destination appears in this table as 32 hex zeros, and the route must
        // also have prefix length 0.
        if (f[0] == std::string(32, '0') && prefix == 0 && (flags & kRouteUp)) found = true;
    });
    return found;
}

bool Reachability::isReachable() {
    {
        std::lock_guard lock(g_overrideMutex);
        // The lock is released before the /proc files are read, so setOverride never waits on file
        // reads.
        if (g_override) return *g_override;
    }
    return hasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

bool Reachability::isHostReachable(std::string_view host) {
    // Brackets are stripped, so a URL-style "[::1]" matches "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // These names are matched as text, with no lookup: any host starting with "127." counts as
    // loopback.
    if (host == "localhost" || host == "::1" || host.starts_with("127.")) return true;
    return isReachable();
}

void Reachability::setOverride(std::optional<bool> reachable) {
    std::lock_guard lock(g_overrideMutex);
    g_override = reachable;
}

} // namespace net
