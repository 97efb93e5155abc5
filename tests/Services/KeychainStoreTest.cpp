/*
 * Checks a file-backed keychain that stores data under a service and account in keychain.json, in
 * the app home's Library/Keychain. The tests run write operations through the store and read the
 * results back with find() and items(). They check the keychain-domain error codes and that the
 * file and folder stay owner-only. They also check that damaged files are moved aside, that an
 * unreadable path is an error, and that several store objects writing one file lose nothing.
 * find() returns a status holding an optional value, so a failure and a missing item are different
 * results.
 */
#include "Platform/Services/KeychainStore.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using svc::KeychainError;
using svc::KeychainStore;

// Copies the string's bytes into Data so that stored values compare byte for byte.
fnd::Data bytes(const std::string& s) {
    return fnd::Data(s.begin(), s.end());
}

// Returns 0 when stat fails, which matches no expected mode; the 07777 mask also keeps the setuid,
// setgid and sticky bits, so stray extra bits fail the check.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class KeychainStoreTest : public testing_support::AppTest {
protected:
    KeychainStore store; // follows the test's app home
};

TEST_F(KeychainStoreTest, LivesInTheAppHomeOutsideSupportAndCaches) {
    EXPECT_EQ(store.file(), home() / "Library" / "Keychain" / "keychain.json");
}

TEST_F(KeychainStoreTest, OperationsInSequence) {
    struct Step {
        const char* what;
        std::function<fnd::Status(KeychainStore&)> op;
        std::optional<long> errorCode;         // in the keychain domain
        std::optional<std::string> afterwards; // find("svc", "alice")
    };
    // The steps share one store and run in order, so each expected value depends on the steps
    // before it.
    const std::vector<Step> steps = {
        {"find in an empty keychain", [](auto&) { return fnd::Status{}; }, std::nullopt, std::nullopt},
        {"update of a missing item", [](auto& k) { return k.update("svc", "alice", bytes("x")); },
         long(KeychainError::ItemNotFound), std::nullopt},
        {"add", [](auto& k) { return k.add("svc", "alice", bytes("one")); }, std::nullopt, "one"},
        {"add again", [](auto& k) { return k.add("svc", "alice", bytes("two")); },
         long(KeychainError::DuplicateItem), "one"},
        {"update", [](auto& k) { return k.update("svc", "alice", bytes("two")); }, std::nullopt, "two"},
        {"set replaces", [](auto& k) { return k.set("svc", "alice", bytes("three")); }, std::nullopt,
         "three"},
        {"another account", [](auto& k) { return k.add("svc", "bob", bytes("b")); }, std::nullopt, "three"},
        {"another service", [](auto& k) { return k.add("other", "alice", bytes("o")); }, std::nullopt,
         "three"},
        {"remove a missing item", [](auto& k) { return k.remove("svc", "carol"); }, std::nullopt, "three"},
        {"remove", [](auto& k) { return k.remove("svc", "alice"); }, std::nullopt, std::nullopt},
        {"binary data",
         [](auto& k) {
             // Zero and 0xff bytes must come back from the file unchanged.
             return k.set("svc", "alice", fnd::Data{0, 255, 10, 0});
         },
         std::nullopt, std::string("\0\xff\n\0", 4)},
        {"remove the service", [](auto& k) { return k.removeService("svc"); }, std::nullopt, std::nullopt},
    };
    for (const auto& step : steps) {
        auto st = step.op(store);
        if (step.errorCode) {
            ASSERT_FALSE(st) << step.what;
            EXPECT_EQ(st.error().domain, svc::kKeychainErrorDomain) << step.what;
            EXPECT_EQ(st.error().code, *step.errorCode) << step.what;
        } else {
            EXPECT_TRUE(st) << step.what;
        }
        auto found = store.find("svc", "alice");
        // find() itself must succeed at every step; only its optional value tells whether the item
        // exists.
        ASSERT_TRUE(found) << step.what;
        if (step.afterwards) {
            ASSERT_TRUE(*found) << step.what;
            EXPECT_EQ(std::string((*found)->begin(), (*found)->end()), *step.afterwards) << step.what;
        } else {
            EXPECT_FALSE(*found) << step.what;
        }
    }
    // The other service was never touched.
    auto other = store.items("other");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 1u);
    EXPECT_EQ(other->front().account, "alice");
    ASSERT_TRUE(store.removeAll());
    // removeAll clears every service, so items() still succeeds but returns nothing.
    EXPECT_TRUE(store.items("other")->empty());
}

TEST_F(KeychainStoreTest, ReplaceServiceLeavesOneItem) {
    ASSERT_TRUE(store.add("tok", "u1", bytes("a")));
    ASSERT_TRUE(store.add("tok", "u2", bytes("b")));
    ASSERT_TRUE(store.add("keep", "u1", bytes("k")));
    // replaceService drops every item of the service and leaves only the new one, without touching
    // other services.
    ASSERT_TRUE(store.replaceService("tok", "u3", bytes("c")));
    auto items = store.items("tok");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front(), (svc::KeychainItem{"tok", "u3", bytes("c")}));
    EXPECT_EQ(store.items("keep")->size(), 1u);
}

TEST_F(KeychainStoreTest, FileIsOwnerOnlyAndSurvivesANewStore) {
    ASSERT_TRUE(store.set("svc", "alice", bytes("secret")));
    EXPECT_EQ(modeOf(store.file()), 0600u);
    EXPECT_EQ(modeOf(store.file().parent_path()), 0700u);

    // A second store on the same path reads what the first one wrote.
    KeychainStore again(store.file());
    auto found = again.find("svc", "alice");
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, bytes("secret"));
}

TEST_F(KeychainStoreTest, LoosenedModesAreTightenedOnTheNextWrite) {
    ASSERT_TRUE(store.set("svc", "a", bytes("1")));
    ::chmod(store.file().c_str(), 0644);
    ::chmod(store.file().parent_path().c_str(), 0755);
    ASSERT_TRUE(store.set("svc", "a", bytes("2")));
    EXPECT_EQ(modeOf(store.file()), 0600u);
    EXPECT_EQ(modeOf(store.file().parent_path()), 0700u);
}

TEST_F(KeychainStoreTest, DamagedFilesAreMovedAsideAndTheKeychainStartsEmpty) {
    // Each text is damaged in a different way: empty, not JSON, no items, version 2, an item
    // without data, data that does not decode, and deep nesting.
    const std::vector<std::string> damaged = {
        "",
        "not json",
        "{\"version\": 1}",
        "{\"version\": 2, \"items\": []}",
        "{\"version\": 1, \"items\": [{\"service\": \"s\", \"account\": \"a\"}]}",
        "{\"version\": 1, \"items\": [{\"service\": \"s\", \"account\": \"a\", \"data\": \"***\"}]}",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    };
    int n = 0;
    for (const auto& text : damaged) {
        ++n;
        ASSERT_TRUE(fnd::createDirectories(store.file().parent_path()));
        ASSERT_TRUE(fnd::writeFileAtomically(store.file(), text));
        auto found = store.find("s", "a");
        ASSERT_TRUE(found) << text;
        // A damaged file reads as an empty keychain with success, not as an error.
        EXPECT_FALSE(*found) << text;
        fs::path aside = store.file();
        // The set-aside copy is numbered by how many damaged files came before it, .corrupt-1 then
        // .corrupt-2, so no earlier copy is overwritten.
        aside += ".corrupt-" + std::to_string(n);
        EXPECT_TRUE(fs::exists(aside)) << text;
        EXPECT_FALSE(fs::exists(store.file())) << text;
    }
    ASSERT_TRUE(store.set("s", "a", bytes("fresh")));
    EXPECT_EQ(**store.find("s", "a"), bytes("fresh"));
}

TEST_F(KeychainStoreTest, UnreadableFileIsAnErrorNotAnEmptyKeychain) {
    // A folder at the file's path cannot be read, so find fails instead of reporting an empty
    // keychain, and set fails rather than replacing the folder.
    ASSERT_TRUE(fnd::createDirectories(store.file())); // a folder where the file should be
    auto found = store.find("s", "a");
    EXPECT_FALSE(found);
    EXPECT_FALSE(store.set("s", "a", bytes("x")));
}

TEST_F(KeychainStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 8, kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Every add reads, changes and writes the whole file, so this checks that no thread's
            // write drops another thread's item.
            KeychainStore mine(store.file()); // separate objects share the file and the lock
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(mine.add("svc", std::to_string(t) + "-" + std::to_string(i), bytes("v")));
        });
    }
    for (auto& th : threads)
        th.join();
    auto items = store.items("svc");
    ASSERT_TRUE(items);
    // Eight threads times eight accounts give 64 distinct items.
    EXPECT_EQ(items->size(), std::size_t(kThreads * kEach));
}

TEST_F(KeychainStoreTest, ErrorsNeverCarryTheValue) {
    ASSERT_TRUE(store.add("svc", "alice", bytes("hunter2")));
    auto st = store.add("svc", "alice", bytes("hunter2"));
    ASSERT_FALSE(st);
    // The duplicate-item error's description must not include the stored value.
    EXPECT_EQ(st.error().describe().find("hunter2"), std::string::npos);
}

} // namespace
