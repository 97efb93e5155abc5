#include "Classes/Storylets/StoryletListPageCache.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Text.h"

#include <system_error>
#include <vector>

std::filesystem::path StoryletListPageCache::directory() {
    return fnd::AppHome::caches() / "newsList";
}

bool StoryletListPageCache::isValidFolderKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '#';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> StoryletListPageCache::filePrefix(std::string_view key) {
    if (!isValidFolderKey(key)) return std::nullopt;
    return "_" + fnd::replaceAll(std::string(key), "#", "_") + "_";
}

std::optional<std::string> StoryletListPageCache::fileName(std::string_view key, long page) {
    auto prefix = filePrefix(key);
    if (!prefix || page < 0) return std::nullopt;
    return *prefix + std::to_string(page) + ".json";
}

std::optional<std::filesystem::path> StoryletListPageCache::path(std::string_view key, long page) {
    auto name = fileName(key, page);
    if (!name) return std::nullopt;
    return directory() / *name;
}

fnd::Status StoryletListPageCache::write(std::string_view key, long page, const fnd::Json& records,
                                         bool excludeFromBackup) {
    auto file = path(key, page);
    if (!file) return fnd::fail(fnd::kCocoaErrorDomain, 4, "not a folder key");
    if (auto made = fnd::createDirectories(directory()); !made) return made;
    if (auto written = fnd::writeFileAtomically(*file, fnd::dumpJson(records)); !written) return written;
    if (excludeFromBackup) fnd::logIfFailed("keeping a list page out of backups", fnd::setExcludedFromBackup(*file));
    return {};
}

std::optional<fnd::Json> StoryletListPageCache::read(std::string_view key, long page) {
    auto file = path(key, page);
    if (!file) return std::nullopt;
    auto bytes = fnd::readFile(*file);
    if (!bytes) return std::nullopt;
    auto json = fnd::parseJson(*bytes);
    if (!json) return std::nullopt;
    return std::move(*json);
}

bool StoryletListPageCache::exists(std::string_view key, long page) {
    auto file = path(key, page);
    return file && fnd::fileExists(*file);
}

void StoryletListPageCache::removeAll(std::string_view key) {
    auto prefix = filePrefix(key);
    if (!prefix) return;
    // Names first, deletions after: the listing is not disturbed while it is read.
    std::vector<std::filesystem::path> doomed;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(*prefix)) doomed.push_back(it->path());
    }
    for (const auto& p : doomed)
        fnd::logIfFailed("removing a cached list page", fnd::removeItem(p));
}
