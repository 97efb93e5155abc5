// UserDefaults: the application's key-value settings store, persisted atomically as an XML property
// list ("<bundle identifier>.plist" in the app home's Library/Preferences). Thread-safe.
// standardUserDefaults() loads lazily from the current app home; tests reset it with a new home.
// Another writer of the same file (a second store object, another process) loses nothing: a write
// made after the file changed under this store reads it again first and lays this store's own
// changes over it, so every key this store did not change stays as the other writer left it.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fnd {

class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();
    // Forget the in-memory state and reload from the current app home (tests, after AppHome::setRoot).
    static void resetStandardUserDefaults();

    explicit UserDefaults(std::filesystem::path file);

    std::optional<Value> objectForKey(const std::string& key) const;
    // Strings as stored; numbers as decimal text (integers without a fraction); nullopt otherwise.
    std::optional<std::string> stringForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const; // 0 when absent; strings are parsed
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const; // "1"/"0", "YES"/"NO", numbers; absent NO
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

    // A null Value removes the key. A value a property list cannot hold (an opaque object, a null
    // inside an array or dictionary) is refused and leaves the store unchanged.
    void setObject(const std::string& key, Value value);
    void setString(const std::string& key, std::string value) { setObject(key, Value(std::move(value))); }
    void setInteger(const std::string& key, long long value) { setObject(key, Value(value)); }
    void setDouble(const std::string& key, double value) { setObject(key, Value(value)); }
    void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
    void removeObjectForKey(const std::string& key);
    // Removes every key of this store (the platform's removePersistentDomainForName).
    void removePersistentDomain();
    Dictionary dictionaryRepresentation() const;

    // Writes the store to disk when it changed since the last write. When the file changed since this
    // store read or wrote it, its keys are taken first and the keys this store set or removed since
    // then are applied over them (a removed domain drops the file's keys too). Writers of one file
    // take turns (a lock on its folder), so two of them cannot both merge against the same state.
    Status synchronize();

    const std::filesystem::path& file() const { return m_file; }

private:
    // Replaces the contents with the file's; a file that cannot be read as a dictionary is moved
    // aside to "<file>.corrupt" and the store starts empty.
    void load(std::filesystem::path file);

    // What identifies one state of the file: a write renames a new file over it, so a change of
    // inode, size or modification time means another writer was there.
    struct FileStamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0;
        long long size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::filesystem::path& file);
    // Under m_mutex: takes the file's keys and lays this store's changes over them.
    void mergeWithFile();

    mutable std::mutex m_mutex;
    std::filesystem::path m_file;
    Dictionary m_values;
    bool m_dirty = false;
    FileStamp m_stamp;               // the file as this store last read or wrote it
    std::set<std::string> m_changed; // keys set or removed since then
    bool m_domainRemoved = false;    // removePersistentDomain since then
};

} // namespace fnd
