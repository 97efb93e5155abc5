#include "Platform/Foundation/Files.h"

#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace fnd;
using testing_support::ScopedEnv;
using testing_support::TempFolder;

namespace {

class FilesTest : public ::testing::Test {
protected:
    std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempFolder m_tmp;
};

TEST_F(FilesTest, AppHomeFolders) {
    AppHome::setRoot(m_tmp.path() / "home");
    EXPECT_EQ(AppHome::root(), m_tmp.path() / "home");
    EXPECT_EQ(AppHome::applicationSupport(), m_tmp.path() / "home/Library/Application Support");
    EXPECT_EQ(AppHome::caches(), m_tmp.path() / "home/Library/Caches");
    EXPECT_EQ(AppHome::documents(), m_tmp.path() / "home/Documents");
    EXPECT_EQ(AppHome::temporary(), m_tmp.path() / "home/tmp");
    EXPECT_TRUE(isDirectory(AppHome::applicationSupport()));
    EXPECT_TRUE(isDirectory(AppHome::caches()));
    EXPECT_TRUE(isDirectory(AppHome::documents()));
    AppHome::resetRoot();
}

TEST_F(FilesTest, AppHomeRootFollowsTheEnvironment) {
    AppHome::resetRoot();
    {
        ScopedEnv home("VANTLE_HOME", "/srv/vantle-home");
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
        EXPECT_EQ(AppHome::root(), fs::path("/srv/vantle-home"));
    }
    {
        ScopedEnv home("VANTLE_HOME", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/xdg");
        EXPECT_EQ(AppHome::root(), fs::path("/srv/xdg/vantle"));
    }
    {
        ScopedEnv home("VANTLE_HOME", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv user("HOME", "/home/someone");
        EXPECT_EQ(AppHome::root(), fs::path("/home/someone/.local/share/vantle"));
    }
}

TEST_F(FilesTest, CreateDirectories) {
    fs::path deep = m_tmp.path() / "a/b/c";
    EXPECT_TRUE(createDirectories(deep));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(createDirectories(deep)); // existing is fine
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "file", "x"));
    auto st = createDirectories(m_tmp.path() / "file");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().domain, kPosixErrorDomain);
    EXPECT_FALSE(createDirectories(m_tmp.path() / "file/sub"));
}

TEST_F(FilesTest, AtomicWriteAndRead) {
    fs::path file = m_tmp.path() / "data.bin";
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(writeFileAtomically(file, bytes));
    EXPECT_EQ(readFile(file), bytes);
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readFile(file), "second");
    ASSERT_TRUE(writeFileAtomically(file, ""));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(entries(m_tmp.path()), std::vector<std::string>{"data.bin"}); // no temporary left
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FilesTest, AtomicWriteGivesTheTargetTheModeAskedFor) {
    const std::vector<unsigned> modes = {0644, 0600, 0640};
    for (unsigned mode : modes) {
        fs::path file = m_tmp.path() / ("mode-" + std::to_string(mode));
        ASSERT_TRUE(writeFileAtomically(file, "x", mode)) << mode;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
    }

    // Until the commit the content sits in an owner-only file, whatever mode the target gets.
    auto writer = AtomicFileWriter::create(m_tmp.path() / "pieces", 0644);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("secret"));
    for (const auto& e : fs::directory_iterator(m_tmp.path())) {
        if (e.path().filename().string().rfind("mode-", 0) == 0) continue;
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    }
    ASSERT_TRUE(writer->commit());
}

TEST_F(FilesTest, FailedAtomicWriteLeavesNoTemporaryFile) {
    auto missing = writeFileAtomically(m_tmp.path() / "no-such-folder/file.txt", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error(kPosixErrorDomain, ENOENT));
    EXPECT_TRUE(entries(m_tmp.path()).empty());

    // The rename fails when the target is a non-empty folder; the temporary file must go with it.
    ASSERT_TRUE(createDirectories(m_tmp.path() / "target/inside"));
    auto overFolder = writeFileAtomically(m_tmp.path() / "target", "x");
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().domain, kPosixErrorDomain);
    EXPECT_EQ(entries(m_tmp.path()), std::vector<std::string>{"target"});
}

// A write into a folder held open lands in that folder whatever its name leads to by the commit (here
// a link to another folder), is owner-only until then, and leaves nothing behind when discarded or
// when the rename fails; its temporary file is named as a sweep knows them.
TEST_F(FilesTest, AnAtomicWriteInAnOpenedFolderStaysInThatFolder) {
    const fs::path opened = m_tmp.path() / "opened", moved = m_tmp.path() / "moved";
    const fs::path elsewhere = m_tmp.path() / "elsewhere";
    ASSERT_TRUE(createDirectories(opened));
    ASSERT_TRUE(createDirectories(elsewhere));
    const int folder = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    auto writer = AtomicFileWriter::createIn(folder, "entry", 0640);
    ASSERT_TRUE(writer);
    ::close(folder); // the writer holds a descriptor of its own
    fs::rename(opened, moved);
    fs::create_directory_symlink(elsewhere, opened);
    const auto pending = entries(moved);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(isTemporaryFileName(pending[0])) << pending[0];
    struct stat st {};
    ASSERT_EQ(::stat((moved / pending[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(writer->write("pixels"));
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(entries(moved), std::vector<std::string>{"entry"});
    EXPECT_EQ(readFile(moved / "entry"), "pixels");
    ASSERT_EQ(::stat((moved / "entry").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(entries(elsewhere).empty());

    const int again = ::open(moved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    struct Story {
        const char* name;
        const char* target;
        bool commits; // false: discarded
    } stories[] = {
        {"discarded", "discarded", false},
        {"renamed onto a folder that is not empty", "full", true},
    };
    ASSERT_TRUE(createDirectories(moved / "full/inside"));
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        auto w = AtomicFileWriter::createIn(again, story.target);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write("x"));
        if (story.commits)
            EXPECT_FALSE(w->commit());
        else
            w->discard();
        EXPECT_EQ(entries(moved), (std::vector<std::string>{"entry", "full"}));
    }
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(AtomicFileWriter::createIn(again, bad)) << bad;
    ::close(again);
}

TEST_F(FilesTest, ReadErrorsCarryErrno) {
    auto r = readFile(m_tmp.path() / "missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error(kPosixErrorDomain, ENOENT));
    // A person reads the system's words, never the number.
    EXPECT_EQ(r.error().describe(), "no such file or directory");
    auto dir = readFile(m_tmp.path());
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().code, EISDIR);
    EXPECT_EQ(dir.error().describe(), "is a directory");
    EXPECT_EQ(Error("SomeDomain", 7).describe(), "SomeDomain 7");
}

TEST_F(FilesTest, RemoveItem) {
    ASSERT_TRUE(createDirectories(m_tmp.path() / "x/y"));
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "x/y/f", "1"));
    EXPECT_TRUE(removeItem(m_tmp.path() / "x"));
    EXPECT_FALSE(fileExists(m_tmp.path() / "x"));
    EXPECT_TRUE(removeItem(m_tmp.path() / "x")); // missing is fine
}

TEST_F(FilesTest, SizeOfItemIsRecursiveAndDoesNotFollowLinks) {
    fs::path root = m_tmp.path() / "downloads";
    ASSERT_TRUE(createDirectories(root / "sub"));
    ASSERT_TRUE(writeFileAtomically(root / "a", std::string(10, 'a')));
    ASSERT_TRUE(writeFileAtomically(root / "sub/b", std::string(20, 'b')));
    EXPECT_EQ(sizeOfItem(root), 30u);
    EXPECT_EQ(sizeOfItem(root / "a"), 10u);
    EXPECT_EQ(sizeOfItem(m_tmp.path() / "missing"), 0u);

    // A large file and a folder outside, reached through links from inside.
    ASSERT_TRUE(createDirectories(m_tmp.path() / "outside"));
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "outside/big", std::string(100000, 'x')));
    fs::create_symlink(m_tmp.path() / "outside/big", root / "link-to-file");
    fs::create_directory_symlink(m_tmp.path() / "outside", root / "link-to-folder");
    std::uint64_t links = fs::path(m_tmp.path() / "outside/big").string().size() +
                          fs::path(m_tmp.path() / "outside").string().size();
    EXPECT_EQ(sizeOfItem(root), 30u + links);
}

TEST_F(FilesTest, FreeSpace) {
    auto free = freeSpace(m_tmp.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(freeSpace(m_tmp.path() / "missing"));
}

// Asked of an open folder, the space above the floor is the path's answer; a descriptor that is no
// open file is an error with its reason, not a disk with no room.
TEST_F(FilesTest, SpaceAboveTheFloorOfAnOpenFolder) {
    const int folder = ::open(m_tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const auto byDescriptor = spaceAboveFreeFloorOf(folder);
    const auto byPath = spaceAboveFreeFloor(m_tmp.path());
    ::close(folder);
    ASSERT_TRUE(byDescriptor);
    ASSERT_TRUE(byPath);
    // Others write on the same disk meanwhile.
    const std::uint64_t slack = 64ull << 20;
    EXPECT_LE(*byDescriptor, *byPath + slack);
    EXPECT_LE(*byPath, *byDescriptor + slack);
    const auto none = spaceAboveFreeFloorOf(-1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), Error(kPosixErrorDomain, EBADF));
}

TEST_F(FilesTest, SubpathsAreRelativeAndDepthFirst) {
    ASSERT_TRUE(createDirectories(m_tmp.path() / "d/a/deep"));
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "d/a/x.txt", "1"));
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "d/a/deep/y", "1"));
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "d/b.txt", "1"));
    std::vector<fs::path> expected = {"a", "a/deep", "a/deep/y", "a/x.txt", "b.txt"};
    EXPECT_EQ(subpaths(m_tmp.path() / "d"), expected);
    EXPECT_TRUE(subpaths(m_tmp.path() / "missing").empty());
}

// A folder's owner holds it alone until it lets go; the lock leaves nothing in the folder.
TEST_F(FilesTest, AFolderLockIsHeldByOneOwnerAtATime) {
    const fs::path home = m_tmp.path() / "home";
    ASSERT_TRUE(createDirectories(home));
    {
        auto first = FolderLock::tryLock(home);
        ASSERT_TRUE(first) << first.error().describe();
        auto second = FolderLock::tryLock(home);
        ASSERT_FALSE(second);
        EXPECT_TRUE(FolderLock::isHeldElsewhere(second.error()));
        // Moved, it is still held.
        FolderLock moved = std::move(*first);
        EXPECT_FALSE(FolderLock::tryLock(home));
    }
    EXPECT_TRUE(FolderLock::tryLock(home));
    EXPECT_TRUE(fs::is_empty(home));
    auto missing = FolderLock::tryLock(m_tmp.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(FolderLock::isHeldElsewhere(missing.error()));
}

// A sweep lists and removes through its folder opened as a real folder: a link in the folder's place
// or in a subfolder's leads to a folder of the user's, and nothing there goes.
TEST_F(FilesTest, TheSweepOfTemporaryFilesFollowsNoLink) {
    const struct {
        const char* name;
        const char* link; // below the swept folder, the link to the user's folder ("": the folder)
        bool recursive;
        std::size_t removed; // the folder's own two
    } cases[] = {
        {"the folder a link", "", true, 0},
        {"the folder a link, its top level only", "", false, 0},
        {"a subfolder a link", "linked", true, 2},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = m_tmp.path() / std::to_string(++number);
        const fs::path mine = root / "mine", folder = root / "Caches";
        ASSERT_TRUE(createDirectories(mine / "sub"));
        ASSERT_TRUE(writeFileAtomically(mine / ".report.txt.tmp-abc123", "the user's"));
        ASSERT_TRUE(writeFileAtomically(mine / "sub/.thesis.tex.tmp-Zz9Yy8", "the user's"));
        if (*c.link) {
            ASSERT_TRUE(createDirectories(folder / "sub"));
            ASSERT_TRUE(writeFileAtomically(folder / ".newsList.tmp-abc123", "ours"));
            ASSERT_TRUE(writeFileAtomically(folder / "sub/.newsList.tmp-abc123", "ours"));
        }
        fs::create_directory_symlink(mine, *c.link ? folder / c.link : folder);
        EXPECT_EQ(sweepTemporaryFiles(folder, c.recursive), c.removed);
        EXPECT_EQ(readFile(mine / ".report.txt.tmp-abc123"), "the user's");
        EXPECT_EQ(readFile(mine / "sub/.thesis.tex.tmp-Zz9Yy8"), "the user's");
        if (*c.link) {
            EXPECT_FALSE(fileExists(folder / ".newsList.tmp-abc123"));
            EXPECT_FALSE(fileExists(folder / "sub/.newsList.tmp-abc123"));
        }
    }
}

// A folder of the home is reached from the home one name at a time: a link anywhere on the way
// ("Library" itself, not only "Library/Caches") leads to a folder of the user's, and nothing there is
// swept, removed or moved back. The home itself may be reached through a link, and is where the
// kernel finds it: a home spelled "x/../h" with "x" a link to "deep/er" is "deep/h", and the folder
// "h" beside "x" the text folds to is a user's, left as it is. So where the kernel has openat2 and
// where the names are walked one at a time.
TEST_F(FilesTest, NothingIsRemovedThroughALinkBelowTheHome) {
    enum class Home { AsIs, ThroughALink, DotDotAfterALink };
    const struct {
        const char* name;
        const char* link; // below the home, a link to the user's folder ("": none)
        Home home;        // how the home is spelled when set
    } cases[] = {
        {"Library a link", "Library", Home::AsIs},
        {"Library/Caches a link", "Library/Caches", Home::AsIs},
        {"no link below the home", "", Home::AsIs},
        {"the home reached through a link", "", Home::ThroughALink},
        {"the home spelled x/../h with x a link", "", Home::DotDotAfterALink},
    };
    // What a folder of the home's Caches may hold, planted in `caches`.
    auto plant = [](const fs::path& caches, const fs::path& users) {
        ASSERT_TRUE(createDirectories(caches / "sub"));
        ASSERT_TRUE(createDirectories(caches / "ZqSDics.importing"));
        ASSERT_TRUE(createDirectories(caches / ".Inbox.aside-Ab12Cd"));
        ASSERT_TRUE(writeFileAtomically(caches / ".report.txt.tmp-abc123", "half"));
        ASSERT_TRUE(writeFileAtomically(caches / "sub/.thesis.tex.tmp-Zz9Yy8", "half"));
        ASSERT_TRUE(writeFileAtomically(caches / "ZqSDics.importing/half.dict", "half"));
        ASSERT_TRUE(writeFileAtomically(caches / ".Inbox.aside-Ab12Cd/letter.txt", "Dear reader"));
        fs::create_directory_symlink(users / "elsewhere", caches / "Linked");
    };
    int number = 0;
    for (const bool withoutOpenat2 : {false, true}) {
        setOpenRealFolderWithoutOpenat2ForTesting(withoutOpenat2);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withoutOpenat2 ? ", walked name by name" : ""));
            const fs::path root = m_tmp.path() / std::to_string(++number);
            const bool dotDot = c.home == Home::DotDotAfterALink;
            const fs::path home = dotDot ? root / "deep/h" : root / "home", users = root / "users";
            // What stands in the home's Caches: the user's folder when a link leads there.
            const fs::path caches = std::string(c.link) == "Library" ? users / "Caches"
                                    : *c.link                        ? users
                                                                     : home / "Library/Caches";
            ASSERT_NO_FATAL_FAILURE(plant(caches, users));
            ASSERT_TRUE(createDirectories(home));
            if (*c.link) {
                ASSERT_TRUE(createDirectories((home / c.link).parent_path()));
                fs::create_directory_symlink(std::string(c.link) == "Library" ? users : caches,
                                             home / c.link);
            }
            // The folder the home's spelling folds to by text: a user's, holding the same names.
            const fs::path folded = root / "h/Library/Caches";
            if (dotDot) {
                ASSERT_NO_FATAL_FAILURE(plant(folded, users));
                ASSERT_TRUE(createDirectories(root / "deep/er"));
                fs::create_directory_symlink(root / "deep/er", root / "x");
            }
            if (c.home == Home::ThroughALink) fs::create_directory_symlink(home, root / "link-to-home");
            AppHome::setRoot(c.home == Home::ThroughALink ? root / "link-to-home"
                             : dotDot                     ? root / "x/../h"
                                                          : home);
            const fs::path folder = AppHome::caches();
            const bool ours = !*c.link;

            const int fd = openRealFolder(folder);
            const int refused = errno;
            EXPECT_EQ(fd >= 0, ours);
            if (fd >= 0) {
                struct stat opened {};
                struct stat real {};
                EXPECT_TRUE(::fstat(fd, &opened) == 0 && ::stat(caches.c_str(), &real) == 0 &&
                            opened.st_ino == real.st_ino && opened.st_dev == real.st_dev)
                    << "not the home's own Caches";
                ::close(fd);
            }
            if (!ours) {
                EXPECT_TRUE(isRefusedAsNoRealFolder(refused)) << refused;
            }
            EXPECT_EQ(sweepTemporaryFiles(folder), ours ? 2u : 0u);
            EXPECT_EQ(removeItemOfRealFolder(folder, "ZqSDics.importing").has_value(), ours);
            EXPECT_EQ(removeSymbolicLink(folder / "Linked").has_value(), ours);
            EXPECT_EQ(putBackEntriesSetAside(folder / "Inbox"), ours ? 1u : 0u);
            AppHome::resetRoot();

            EXPECT_EQ(fileExists(caches / ".report.txt.tmp-abc123"), !ours);
            EXPECT_EQ(fileExists(caches / "sub/.thesis.tex.tmp-Zz9Yy8"), !ours);
            EXPECT_EQ(fileExists(caches / "ZqSDics.importing/half.dict"), !ours);
            EXPECT_EQ(fs::is_symlink(caches / "Linked"), !ours);
            EXPECT_EQ(readFile(caches / (ours ? "Inbox" : ".Inbox.aside-Ab12Cd") / "letter.txt"),
                      "Dear reader");
            if (dotDot) {
                EXPECT_EQ(entries(folded),
                          (std::vector<std::string>{".Inbox.aside-Ab12Cd", ".report.txt.tmp-abc123", "Linked",
                                                    "ZqSDics.importing", "sub"}));
                EXPECT_EQ(readFile(folded / ".report.txt.tmp-abc123"), "half");
                EXPECT_EQ(readFile(folded / "sub/.thesis.tex.tmp-Zz9Yy8"), "half");
                EXPECT_EQ(readFile(folded / "ZqSDics.importing/half.dict"), "half");
                EXPECT_EQ(readFile(folded / ".Inbox.aside-Ab12Cd/letter.txt"), "Dear reader");
            }
        }
    }
    setOpenRealFolderWithoutOpenat2ForTesting(false);
}

// Below the home, a ".." is no way to a folder of the home's: refused, whatever it would lead to.
TEST_F(FilesTest, ADotDotBelowTheHomeIsRefused) {
    const fs::path home = m_tmp.path() / "home";
    AppHome::setRoot(home);
    ASSERT_TRUE(createDirectories(home / "Library/Caches/sub"));
    for (const bool withoutOpenat2 : {false, true}) {
        setOpenRealFolderWithoutOpenat2ForTesting(withoutOpenat2);
        for (const char* below : {"Library/..", "Library/Caches/sub/../../Caches", "Library/../../home"}) {
            SCOPED_TRACE(below);
            errno = 0;
            EXPECT_EQ(openRealFolder(home / below), -1);
            EXPECT_EQ(errno, EINVAL);
        }
        const int fd = openRealFolder(home / "./Library/./Caches/");
        EXPECT_GE(fd, 0) << "a \".\" names the folder before it";
        if (fd >= 0) ::close(fd);
    }
    setOpenRealFolderWithoutOpenat2ForTesting(false);
    AppHome::resetRoot();
}

// What a killed removal of a link left set aside goes back under its name when the place is free; a
// link found aside is removed (never what it points at); when the place is taken, or for names not of
// the removal's own shape, everything stays as it is.
TEST_F(FilesTest, WhatALinksRemovalLeftAsideGoesBack) {
    const fs::path users = m_tmp.path() / "users";
    const fs::path folder = m_tmp.path() / "folder";
    const fs::path place = folder / "Inbox";
    const struct {
        const char* name;
        std::function<void()> put; // beside the place
        std::size_t mended;
        std::optional<std::vector<std::string>> after; // the folder's names afterwards
        std::function<void()> check;
    } cases[] = {
        {"a folder",
         [&] {
             ASSERT_TRUE(createDirectories(folder / ".Inbox.aside-Ab12Cd"));
             ASSERT_TRUE(writeFileAtomically(folder / ".Inbox.aside-Ab12Cd/letter.txt", "Dear reader"));
         },
         1, std::vector<std::string>{"Inbox"},
         [&] { EXPECT_EQ(readFile(place / "letter.txt"), "Dear reader"); }},
        {"a file", [&] { ASSERT_TRUE(writeFileAtomically(folder / ".Inbox.aside-Ab12Cd", "a user's file")); },
         1, std::vector<std::string>{"Inbox"}, [&] { EXPECT_EQ(readFile(place), "a user's file"); }},
        {"a link",
         [&] { fs::create_directory_symlink(users, folder / ".Inbox.aside-Ab12Cd"); },
         1,
         std::vector<std::string>{},
         {}},
        {"a file, the place taken",
         [&] {
             ASSERT_TRUE(createDirectories(place));
             ASSERT_TRUE(writeFileAtomically(folder / ".Inbox.aside-Ab12Cd", "a user's file"));
         },
         0, std::vector<std::string>{".Inbox.aside-Ab12Cd", "Inbox"},
         [&] { EXPECT_EQ(readFile(folder / ".Inbox.aside-Ab12Cd"), "a user's file"); }},
        {"two, the place free for one",
         [&] {
             ASSERT_TRUE(writeFileAtomically(folder / ".Inbox.aside-Ab12Cd", "one"));
             ASSERT_TRUE(writeFileAtomically(folder / ".Inbox.aside-Zz9Yy8", "two"));
         },
         1, std::nullopt,
         [&] {
             const auto names = entries(folder);
             ASSERT_EQ(names.size(), 2u);
             EXPECT_EQ(names[1], "Inbox");
             EXPECT_NE(readFile(place), readFile(folder / names[0]));
         }},
        {"names of other shapes",
         [&] {
             for (const char* name : {".Inbox.aside-Ab12C", ".Inbox.aside-Ab12Cde", ".Inbox.aside-Ab_2Cd",
                                      "Inbox.aside-Ab12Cd", ".Inbox2.aside-Ab12Cd", ".Inbox.tmp-Ab12Cd"})
                 ASSERT_TRUE(writeFileAtomically(folder / name, "another's"));
         },
         0,
         std::vector<std::string>{".Inbox.aside-Ab12C", ".Inbox.aside-Ab12Cde", ".Inbox.aside-Ab_2Cd",
                                  ".Inbox.tmp-Ab12Cd", ".Inbox2.aside-Ab12Cd", "Inbox.aside-Ab12Cd"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(users);
        ASSERT_TRUE(createDirectories(folder));
        ASSERT_TRUE(createDirectories(users));
        ASSERT_TRUE(writeFileAtomically(users / "holiday.txt", "sunny"));
        c.put();
        EXPECT_EQ(putBackEntriesSetAside(place), c.mended);
        if (c.after) {
            EXPECT_EQ(entries(folder), *c.after);
        }
        if (c.check) c.check();
        EXPECT_EQ(entries(users), std::vector<std::string>{"holiday.txt"});
        EXPECT_EQ(readFile(users / "holiday.txt"), "sunny");
    }
}

// Only a link in the place asked about is removed, and never what it points at; anything else there
// is left as it was, under its own name, even when it took the link's place after the caller looked.
TEST_F(FilesTest, RemovingALinkRemovesALinkAndNothingElse) {
    const fs::path users = m_tmp.path() / "users";
    const fs::path place = m_tmp.path() / "folder/Inbox";
    const struct {
        const char* name;
        std::function<void()> put;                      // what stands in the place
        std::function<void(const fs::path&)> meanwhile; // done after the look, before the removal
        Result<bool> answer;
        std::function<void()> check; // the place afterwards
    } cases[] = {
        {"a link to a folder",
         [&] { fs::create_directory_symlink(users, place); },
         {},
         true,
         [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(place))); }},
        {"a link to nowhere",
         [&] { fs::create_symlink(users / "nothing", place); },
         {},
         true,
         [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(place))); }},
        {"a file",
         [&] { ASSERT_TRUE(writeFileAtomically(place, "a user's file")); },
         {},
         false,
         [&] { EXPECT_EQ(readFile(place), "a user's file"); }},
        {"a folder",
         [&] {
             ASSERT_TRUE(createDirectories(place));
             ASSERT_TRUE(writeFileAtomically(place / "letter.txt", "Dear reader"));
         },
         {},
         false,
         [&] { EXPECT_EQ(readFile(place / "letter.txt"), "Dear reader"); }},
        {"a pipe",
         [&] { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); },
         {},
         false,
         [&] { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(place))); }},
        {"nothing",
         [] {},
         {},
         fail(kPosixErrorDomain, ENOENT),
         [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(place))); }},
        {"a link, and a user's file put in its place after the look",
         [&] { fs::create_directory_symlink(users, place); },
         [&](const fs::path& at) {
             fs::remove(at);
             ASSERT_TRUE(writeFileAtomically(at, "a user's file"));
         },
         false, [&] { EXPECT_EQ(readFile(place), "a user's file"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(place.parent_path());
        fs::remove_all(users);
        ASSERT_TRUE(createDirectories(place.parent_path()));
        ASSERT_TRUE(createDirectories(users));
        ASSERT_TRUE(writeFileAtomically(users / "holiday.txt", "sunny"));
        c.put();
        setBeforeRemovingSymbolicLinkForTesting(c.meanwhile);
        const auto answer = removeSymbolicLink(place);
        setBeforeRemovingSymbolicLinkForTesting({});
        EXPECT_EQ(answer, c.answer);
        c.check();
        EXPECT_EQ(readFile(users / "holiday.txt"), "sunny");
        // Nothing is left under a name of its own beside the place.
        const auto beside = entries(place.parent_path());
        EXPECT_TRUE(beside.empty() || beside == std::vector<std::string>{"Inbox"}) << beside.size();
    }
}

// An item of a real folder goes with all it holds, links inside as themselves; through a folder
// that is a link, nothing goes.
TEST_F(FilesTest, RemovingAnItemOfARealFolderFollowsNoLink) {
    const fs::path users = m_tmp.path() / "users";
    ASSERT_TRUE(createDirectories(users / "Inner"));
    ASSERT_TRUE(writeFileAtomically(users / "Inner/kept.txt", "the user's"));
    ASSERT_TRUE(writeFileAtomically(users / "ZqSDics.importing", "the user's too"));

    const fs::path real = m_tmp.path() / "real";
    ASSERT_TRUE(createDirectories(real / "ZqSDics.importing/a/b"));
    ASSERT_TRUE(writeFileAtomically(real / "ZqSDics.importing/a/b/half.dict", "half"));
    fs::create_directory_symlink(users / "Inner", real / "ZqSDics.importing/a/toUsers");
    ASSERT_TRUE(writeFileAtomically(real / "stays.txt", "ours"));
    EXPECT_TRUE(removeItemOfRealFolder(real, "ZqSDics.importing"));
    EXPECT_EQ(entries(real), std::vector<std::string>{"stays.txt"});
    EXPECT_TRUE(removeItemOfRealFolder(real, "missing"));

    const fs::path linked = m_tmp.path() / "linked";
    fs::create_directory_symlink(users, linked);
    const auto refused = removeItemOfRealFolder(linked, "ZqSDics.importing");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, kPosixErrorDomain);
    EXPECT_EQ(readFile(users / "ZqSDics.importing"), "the user's too");
    EXPECT_EQ(readFile(users / "Inner/kept.txt"), "the user's");
}

TEST_F(FilesTest, BackupExclusionMark) {
    fs::path file = m_tmp.path() / "news.mp3";
    ASSERT_TRUE(writeFileAtomically(file, "x"));
    EXPECT_FALSE(isExcludedFromBackup(file));
    auto set = setExcludedFromBackup(file);
    ASSERT_TRUE(set) << set.error().describe();
    // File systems without user attributes answer false; then nothing is marked.
    EXPECT_EQ(isExcludedFromBackup(file), *set);
    auto cleared = setExcludedFromBackup(file, false);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(isExcludedFromBackup(file));
    ASSERT_TRUE(setExcludedFromBackup(file, false)); // clearing twice is fine

    auto missing = setExcludedFromBackup(m_tmp.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error(kPosixErrorDomain, ENOENT));
}

} // namespace
