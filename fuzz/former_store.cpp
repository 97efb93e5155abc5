// The former edition's store and files taken over after a login: the input's first part is the
// store file ("Vantle.sqlite" in Documents), its second lists files to put beside it (one path a
// line; "name -> target" makes a symbolic link). The updater copies what it can read into the
// current store and moves the files into Application Support. What must hold, whatever the file:
// - a store that cannot be opened is left as it is, and nothing else is touched;
// - the store is only read: set aside, it keeps exactly the bytes it had;
// - nothing appears or goes anywhere but Documents and Application Support, and files outside the
//   home (reachable through links) keep their contents;
// - whatever is copied belongs to the signed-in user.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"
#include "tests/App/FormerStoreLayout.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/App/VantleProUpdater.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"

#include <map>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "u-fuzz";

class NoSync : public UserInfoSyncService {
public:
    void setUserInfoDB(UserInfoDBManager*) override {}
    void setDelegate(std::weak_ptr<UserInfoSyncDelegate>) override {}
    void syncToServer(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void syncFromServer(const std::optional<std::string>&, bool) override {}
    void userDataCleared() override {}
};

// Every path under the scratch folder with its contents (folders and links as markers).
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> out;
    std::error_code ec;
    const fs::path& root = vantle_fuzz::scratchFolder();
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string key = it->path().lexically_relative(root).string();
        if (it->is_symlink(ec))
            out[key] = "link " + fs::read_symlink(it->path(), ec).string();
        else if (it->is_regular_file(ec))
            out[key] = fnd::readFile(it->path()).value_or("?");
        else
            out[key] = "folder";
    }
    return out;
}

bool isUnder(const std::string& path, const fs::path& folder) {
    std::error_code ec;
    const std::string f = folder.lexically_relative(vantle_fuzz::scratchFolder()).string();
    return path == f ||
           (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
}

// A relative path that stays lexically inside the folder it is made in.
bool plainRelative(const fs::path& p) {
    if (p.empty() || p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == ".." || part == ".") return false;
    return true;
}

void placeFiles(std::string_view list, const fs::path& documents) {
    std::error_code ec;
    for (int n = 0; n < 16 && !list.empty(); ++n) {
        const auto end = list.find('\n');
        std::string line(list.substr(0, end));
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        std::string target;
        if (const auto arrow = line.find(" -> "); arrow != std::string::npos) {
            target = line.substr(arrow + 4);
            line.resize(arrow);
        }
        const fs::path path(line);
        if (!plainRelative(path) || line.find('\0') != std::string::npos ||
            target.find('\0') != std::string::npos)
            continue;
        fs::create_directories((documents / path).parent_path(), ec);
        if (!target.empty())
            fs::create_symlink(target, documents / path, ec);
        else
            vantle_fuzz::writeScratch(documents / path, line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantle_fuzz::useApplicationState();
    static const bool signedIn = [] {
        AppUserAuthentication::saveUserId(kUser, "token", std::nullopt, std::nullopt, std::nullopt);
        UserInfoHelper::sharedHelper().setUserInfoSync(std::make_shared<NoSync>());
        return AppUserAuthentication::userId() == std::optional<std::string>(kUser);
    }();
    FUZZ_CHECK(signedIn, "cannot sign in");
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 2);

    std::error_code ec;
    const fs::path documents = fnd::AppHome::documents();
    const fs::path support = fnd::AppHome::applicationSupport();
    const fs::path outside = vantle_fuzz::scratchFolder() / "outer";
    const fs::path storeFolder = vantle_fuzz::scratchFolder() / "current-store";
    // The platform log may note what the import skipped: its folder is the log's, not the import's.
    const fs::path logs = fnd::Log::filePath().parent_path();
    for (const auto& folder : {documents, support, storeFolder}) {
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
    }
    // Files outside the home that a link in Documents may lead to.
    fs::create_directories(outside / "inner" / "DownloadedData", ec);
    vantle_fuzz::writeScratch(outside / "kept.mp3", "outside the home");
    vantle_fuzz::writeScratch(outside / "inner" / "DownloadedData" / "kept.txt", "outside the home");
    const fs::path storeFile = VantleProUpdater::VantleProDBPath();
    if (!vantle_fuzz::writeScratch(storeFile, parts[0])) return 0;
    placeFiles(parts[1], documents);

    auto context = store::Context::open((storeFolder / "Current.sqlite").string(), vantleModel());
    FUZZ_CHECK(context.has_value(), "the current store does not open");
    const auto before = snapshot();

    auto updater = std::make_shared<VantleProUpdater>();
    updater->setManagedObjectContext(*context);
    if (!updater->initDatabase()) {
        const auto after = snapshot();
        FUZZ_CHECK(after == before, "a store that does not open changed the files");
        return 0;
    }
    updater->doMoveJob(nullptr);
    fnd::RunLoop::main().runUntilIdle();

    const auto after = snapshot();
    // Set aside, then carried over with the other files of Documents.
    // (Beside a ".bak" already there it keeps its name.)
    auto setAside = fnd::readFile(support / (storeFile.filename().string() + ".bak"));
    if (!setAside || *setAside != parts[0]) setAside = fnd::readFile(support / storeFile.filename());
    FUZZ_CHECK(!fs::exists(storeFile, ec), "the store was not set aside");
    FUZZ_CHECK(setAside.has_value() && *setAside == parts[0], "the former store was changed");
    for (const auto& [path, contents] : before)
        if (!isUnder(path, documents) && !isUnder(path, support) && !isUnder(path, storeFolder) &&
            !isUnder(path, logs)) {
            const auto now = after.find(path);
            FUZZ_CHECK(now != after.end(), "removed outside its folders: " + path);
            FUZZ_CHECK(now->second == contents, "changed outside its folders: " + path + " was " +
                                                    contents.substr(0, 40) + ", now " +
                                                    now->second.substr(0, 40));
        }
    for (const auto& [path, contents] : after)
        if (!before.count(path))
            FUZZ_CHECK(isUnder(path, documents) || isUnder(path, support) || isUnder(path, storeFolder) ||
                           isUnder(path, logs),
                       "written outside its folders: " + path);

    const auto words = (*context)->fetch<Words>(store::FetchRequest(Words::kEntityName));
    FUZZ_CHECK(words.has_value(), "the current store cannot be read");
    for (const auto& word : *words)
        FUZZ_CHECK(word->userId() == std::optional<std::string>(kUser), "a word for another user");
    const auto news = (*context)->fetch<News>(store::FetchRequest(News::kEntityName));
    FUZZ_CHECK(news.has_value(), "the current store cannot be read");
    for (const auto& storylet : *news)
        FUZZ_CHECK(storylet->userId() == std::optional<std::string>(kUser), "a storylet for another user");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    const fs::path file = vantle_fuzz::scratchFolder() / "former-seed.sqlite";
    std::error_code ec;
    fs::remove(file, ec);
    auto db = store::Database::open(file.string());
    FUZZ_CHECK(db.has_value(), "cannot make the seed store");
    // Small pages keep the seed a few kilobytes.
    const bool made =
        db->exec(
              "PRAGMA page_size=512; PRAGMA journal_mode=DELETE; VACUUM;" +
              std::string(former_store::kTables) +
              "INSERT INTO ZWORDS (ZWORD, ZCOUNT, ZHASFAV, ZFAVDATE, ZCREATEDAT, ZUPDATEDAT) VALUES "
              "('plum', 4, 1, 345600000, 345600000, 345686400), ('plum', 1, 0, NULL, NULL, NULL), (NULL, 2, "
              "0, 0, 0, 0);"
              "INSERT INTO ZNEWS (ZNEWSID, ZTITLE, ZHASREAD, ZHASDOWNLOADED, ZIMAGEURL, ZPUBLISHEDAT2) "
              "VALUES "
              "('n1', 'One', 1, 1, 'http://example.com/i.jpg', 345600000), ('../n2', 'Two', 0, 1, NULL, "
              "NULL);"
              "INSERT INTO ZUSELOG (ZAWARDCOUNT, ZLISTENCOUNT, ZPOINTS, ZREADCOUNT, ZACTIVETIME, "
              "ZLISTENTIME, ZREADTIME, "
              "ZLASTUPDATE, ZDATE, ZUSERID) VALUES (1, 2, 3, 4, 0.5, 1.5, 2.5, 345600000, NULL, 'old'), "
              "(1, 1, 1, 1, 1, 1, 1, 345600000, 345600000, 'old'), (9, 9, 9, 9, 9, 9, 9, 0, 345600000, "
              "NULL);")
            .has_value();
    FUZZ_CHECK(made, "cannot fill the seed store");
    db->close();
    auto bytes = fnd::readFile(file);
    FUZZ_CHECK(bytes.has_value(), "cannot read the seed store");
    return {
        joinParts({*bytes, "a.mp3\nb.txt\nc.jpg\navatarImage\nsub/d.mp3\nDownloadedData/e.mp3"}),
        joinParts({*bytes, "up -> ../../..\nescape.mp3 -> ../../../kept.mp3\nDownloadedData -> "
                           "../../../inner/DownloadedData"}),
        joinParts({"SQLite format 3", "a.mp3"}),
    };
}
