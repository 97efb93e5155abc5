// Builders of small StarDict dictionaries for the loader's tests: ".ifo", ".idx" and ".dict" files
// written into a temporary folder, a resources folder holding the index database template, and a
// delegate that records the import events it receives; and the sources the dictionary generator
// reads (a dictd dictionary, WordNet's exception lists).
#pragma once

#include "Classes/Utils/DB/StarDict.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Gzip.h"
#include "Platform/Store/SQLite.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stardict_test {

namespace fs = std::filesystem;

struct Entry {
    std::string word;
    std::string definition;
};

// One index record as the format lays it out: word, NUL, big-endian offset and size.
inline std::string idxRecord(const std::string& word, std::uint32_t offset, std::uint32_t size) {
    std::string r = word;
    r.push_back('\0');
    for (std::uint32_t v : {offset, size})
        for (int shift = 24; shift >= 0; shift -= 8)
            r.push_back(static_cast<char>((v >> shift) & 0xff));
    return r;
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// dictd layout: entries in ".dict.dz" (gzip), "word<TAB>offset<TAB>length" in base 64 in ".index".
inline void writeDictd(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& entries,
                       const std::string& extraIndexLines = {}) {
    std::string dict, index;
    auto b64 = [](std::uint64_t v) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string s;
        do {
            s.insert(s.begin(), digits[v % 64]);
            v /= 64;
        } while (v);
        return s;
    };
    for (const auto& [key, text] : entries) {
        index += key + "\t" + b64(dict.size()) + "\t" + b64(text.size()) + "\n";
        dict += text;
    }
    index += extraIndexLines;
    fs::create_directories(dir);
    writeBytes(dir / "t.index", index);
    auto packed = fnd::gzipCompress(dict);
    ASSERT_TRUE(packed.has_value());
    writeBytes(dir / "t.dict.dz", *packed);
}

// WordNet's four exception lists, with the given lines in each.
inline void writeWordNet(const fs::path& dir, const std::map<std::string, std::string>& lists) {
    fs::create_directories(dir);
    for (const char* list : {"noun.exc", "verb.exc", "adj.exc", "adv.exc"}) {
        auto it = lists.find(list);
        writeBytes(dir / list, it == lists.end() ? "" : it->second);
    }
}

// ".ifo" lines: the defaults below, with `overrides` replacing values (nullopt removes a key).
inline std::string ifoText(std::size_t wordCount, std::size_t idxFileSize,
                           const std::map<std::string, std::optional<std::string>>& overrides = {}) {
    std::vector<std::pair<std::string, std::optional<std::string>>> keys = {
        {"version", "2.4.2"},
        {"bookname", "Fixture Dictionary"},
        {"wordcount", std::to_string(wordCount)},
        {"idxfilesize", std::to_string(idxFileSize)},
        {"author", "Tester"},
        {"description", "for tests"},
        {"date", "2024.01.01"},
        {"sametypesequence", "m"},
    };
    for (const auto& [key, value] : overrides) {
        bool replaced = false;
        for (auto& kv : keys)
            if (kv.first == key) kv.second = value, replaced = true;
        if (!replaced) keys.emplace_back(key, value);
    }
    std::string text = "StarDict's dict ifo file\n";
    for (const auto& [key, value] : keys)
        if (value) text += key + "=" + *value + "\n";
    return text;
}

// A test case's folders: a resources folder with the template and a dictionaries folder.
// An existing index database, opened directly (never created).
inline fnd::Result<store::Database> openDatabase(const fs::path& path, bool readOnly) {
    store::OpenOptions options;
    options.readOnly = readOnly;
    options.create = false;
    return store::Database::open(path.string(), options);
}

// Steps once: true when a row is ready (a failed step counts as no row).
inline bool nextRow(store::Statement& stmt) {
    auto row = stmt.step();
    return row && *row;
}

class StarDictTest : public testing_support::AppTest {
protected:
    StarDictTest() {
        m_resources = home() / "resources";
        m_dicts = home() / "dicts";
        fs::create_directories(m_resources);
        fs::create_directories(m_dicts);
        fs::copy_file(fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite",
                      m_resources / "SDIdxDB.sqlite");
    }

    const fs::path& resources() const { return m_resources; }
    fs::path folder(const std::string& name) const { return m_dicts / name; }

    // Writes "<name>.{ifo,idx,dict}" into the dictionary's folder; records in the given order.
    void writeDictionary(const std::string& name, const std::vector<Entry>& entries,
                         const std::map<std::string, std::optional<std::string>>& ifoOverrides = {}) {
        fs::create_directories(folder(name));
        std::string dict, idx;
        for (const auto& e : entries) {
            idx += idxRecord(e.word, static_cast<std::uint32_t>(dict.size()),
                             static_cast<std::uint32_t>(e.definition.size()));
            dict += e.definition;
        }
        writeRaw(name, idx, dict, ifoText(entries.size(), idx.size(), ifoOverrides));
    }

    void writeRaw(const std::string& name, const std::string& idx, const std::string& dict,
                  const std::string& ifo) {
        fs::create_directories(folder(name));
        writeBytes(folder(name) / (name + ".idx"), idx);
        writeBytes(folder(name) / (name + ".dict"), dict);
        writeBytes(folder(name) / (name + ".ifo"), ifo);
    }

    std::unique_ptr<StarDict> makeStarDict() { return std::make_unique<StarDict>(fnd::Bundle(m_resources)); }

    // A number read from the dictionary's index database.
    std::int64_t queryNumber(const std::string& name, const std::string& sql) {
        auto db = openDatabase(folder(name) / (name + ".sqlite"), true);
        EXPECT_TRUE(db.has_value());
        if (!db) return -1;
        auto stmt = db->prepare(sql);
        EXPECT_TRUE(stmt.has_value()) << sql;
        if (!stmt || !nextRow(*stmt)) return -1;
        return stmt->columnInt64(0);
    }

private:
    fs::path m_resources;
    fs::path m_dicts;
};

// Records the delegate events and the thread each one arrived on.
class RecordingDelegate : public StarDictDelegate {
public:
    void willStartToImportDict() override { note("start"); }
    void importPercentProgress(float progress) override {
        note("progress");
        progresses.push_back(progress);
    }
    void importDictFinished() override { note("finished"); }
    void importDictFailed() override { note("failed"); }

    std::vector<std::string> events;
    std::vector<float> progresses;
    std::vector<std::thread::id> threads;

private:
    void note(const char* event) {
        events.emplace_back(event);
        threads.push_back(std::this_thread::get_id());
    }
};

inline long errorCode(StarDictErrorCode code) {
    return static_cast<long>(code);
}

} // namespace stardict_test
