// KeychainStore: generic-password items, each named by (service, account) and holding value data,
// kept in one owner-only file of the app home. Every call reads and writes the file under one
// process-wide lock, so any number of stores on the same file agree; thread-safe.
// Values are secrets: nothing here logs them or puts them into error texts.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace svc {

struct KeychainItem {
    std::string service;
    std::string account;
    fnd::Data data;
    bool operator==(const KeychainItem&) const = default;
};

// Errors: kKeychainErrorDomain with these codes, or the POSIX domain for file failures.
inline constexpr const char* kKeychainErrorDomain = "VantleKeychainErrorDomain";
enum class KeychainError : long { DuplicateItem = -25299, ItemNotFound = -25300 };

class KeychainStore {
public:
    // "<app home>/Library/Keychain/keychain.json": outside Application Support and Caches, so the
    // data reset and cache clean-ups leave it alone, the way the platform's keychain outlives them.
    static std::filesystem::path defaultPath();

    // The file is read on every call; nothing is cached. With no path the store follows the app
    // home (defaultPath() at each call).
    KeychainStore() = default;
    explicit KeychainStore(std::filesystem::path file) : m_file(std::move(file)) {}

    std::filesystem::path file() const { return m_file.empty() ? defaultPath() : m_file; }

    // Adds a new item; an item with the same (service, account) is DuplicateItem.
    fnd::Status add(const std::string& service, const std::string& account, const fnd::Data& data);
    // Replaces the data of an existing item; a missing item is ItemNotFound.
    fnd::Status update(const std::string& service, const std::string& account, const fnd::Data& data);
    // Adds or replaces.
    fnd::Status set(const std::string& service, const std::string& account, const fnd::Data& data);
    // Makes this item the service's only item (one write: a reader never sees the service empty).
    fnd::Status replaceService(const std::string& service, const std::string& account, const fnd::Data& data);

    // nullopt when there is no such item; an error when the file cannot be read.
    fnd::Result<std::optional<fnd::Data>> find(const std::string& service, const std::string& account) const;
    // The service's items in the order they were added.
    fnd::Result<std::vector<KeychainItem>> items(const std::string& service) const;

    // Deleting what is not there is not an error.
    fnd::Status remove(const std::string& service, const std::string& account);
    fnd::Status removeService(const std::string& service);
    fnd::Status removeAll();

private:
    std::filesystem::path m_file;
};

} // namespace svc
