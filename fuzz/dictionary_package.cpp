// A dictionary package (the input is the ZIP file) opened from elsewhere, every input reaching the
// package check, and imported by the dictionary helper to its end. What must hold, whatever the archive
// holds (names with "..", absolute names, links, damaged entries, gzip bombs):
// - nothing is written anywhere but the one dictionary folder in "ZqSDics" (checked on the whole
//   scratch folder, which holds the app home a few levels down);
// - that folder, when there is one, holds only the loader's files under the package's name, and
//   the dictionary in it opens;
// - the package, the user's own file, stays as it was, and the staging folder holds nothing.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"

#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Utils/DB/StarDict.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Gzip.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/AlertView.h"

#include <set>

#include <zip.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> everyPath() {
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(vantle_fuzz::scratchFolder(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        paths.insert(it->path().lexically_relative(vantle_fuzz::scratchFolder()).string());
    return paths;
}

bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

void dismissAlerts() {
    for (auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    fnd::RunLoop::main().runUntilIdle();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantle_fuzz::useApplicationState();
    static const std::shared_ptr<LocalDictHelper> helper = [] {
        auto hooks = DictionaryHooks::hooks();
        hooks.showAlert = [](const std::string&, const std::string&, const std::string&) {};
        DictionaryHooks::setHooks(std::move(hooks));
        // Small enough that a bomb ends soon, large enough for every real test dictionary.
        LocalDictHelper::setMaxUnpackedBytes(4u << 20);
        return LocalDictHelper::create();
    }();
    const fs::path dictionaries = LocalDictHelper::applicationLocalDictionaryPath();
    std::error_code ec;
    fs::remove_all(dictionaries, ec);
    const fs::path inbox = fnd::AppHome::documents() / "Inbox";
    fs::create_directories(inbox, ec);
    const fs::path package = inbox / "fuzz.zqsdic";
    const std::string bytes(vantle_fuzz::asText(data, size));
    if (!vantle_fuzz::writeScratch(package, bytes)) return 0;

    const auto before = everyPath();
    (void)helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(package.string()).absoluteString);
    FUZZ_CHECK(vantle_fuzz::runMainLoopUntil([&] { return !helper->isImporting(); }),
               "the import never ended");
    FUZZ_CHECK(fnd::waitForBackgroundJobs(30), "the import's thread never ended");
    fnd::RunLoop::main().runUntilIdle();
    dismissAlerts();

    FUZZ_CHECK(fnd::readFile(package) == fnd::Result<std::string>(bytes), "the user's package was changed");
    const fs::path staging = LocalDictHelper::importStagingPath();
    FUZZ_CHECK(!fs::exists(staging, ec) || fs::is_empty(staging, ec), "the staging folder keeps something");

    auto inScratch = [](const fs::path& p) {
        return p.lexically_relative(vantle_fuzz::scratchFolder()).string();
    };
    const std::string dictFolder = inScratch(dictionaries);
    const std::string stagingFolder = inScratch(staging);
    // The settings remember the dictionary added.
    const std::string preferences = inScratch(fnd::AppHome::root() / "Library" / "Preferences");
    std::optional<std::string> installed;
    for (const auto& path : everyPath()) {
        if (before.count(path) || path == dictFolder || path == stagingFolder || path == preferences ||
            isInside(path, preferences))
            continue;
        FUZZ_CHECK(isInside(path, dictFolder), "written outside the dictionaries: " + path);
        const fs::path inFolder = fs::path(path.substr(dictFolder.size() + 1));
        const std::string name = inFolder.begin()->string();
        FUZZ_CHECK(!installed || *installed == name, "two dictionaries from one package: " + path);
        installed = name;
        if (inFolder.has_parent_path()) {
            const std::string file = inFolder.filename().string();
            FUZZ_CHECK(std::distance(inFolder.begin(), inFolder.end()) == 2, "a nested path: " + path);
            const bool known = file == name + ".ifo" || file == name + ".idx" || file == name + ".dict" ||
                               file == name + ".sqlite" || file == name + ".plist" ||
                               file.starts_with(name + ".sqlite-");
            FUZZ_CHECK(known, "a file the loader does not use: " + path);
        }
    }
    if (installed) {
        FUZZ_CHECK(LocalDictHelper::isPlainDictionaryName(*installed), "installed under " + *installed);
        StarDict dictionary;
        const auto opened = dictionary.openDictionaryByName(*installed, false, dictionaries / *installed);
        FUZZ_CHECK(opened.has_value(), "an installed dictionary does not open: " + opened.error().describe());
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    struct Entry {
        std::string name, bytes;
    };
    auto zipOf = [](const std::vector<Entry>& entries) {
        const fs::path path = vantle_fuzz::scratchFolder() / "seed.zip";
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        FUZZ_CHECK(zip != nullptr, "cannot write a seed");
        for (const auto& e : entries) {
            zip_fileinfo info{};
            zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6,
                                  0);
            if (!e.bytes.empty()) zipWriteInFileInZip(zip, e.bytes.data(), unsigned(e.bytes.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        auto bytes = fnd::readFile(path);
        FUZZ_CHECK(bytes.has_value(), "cannot read a seed");
        return *bytes;
    };
    const std::string idx = idxRecord("apple", 0, 5) + idxRecord("book", 5, 5);
    const std::string ifo =
        "StarDict's dict ifo file\nversion=2.4.2\nbookname=Seed\nwordcount=2\nidxfilesize=" +
        std::to_string(idx.size()) + "\nsametypesequence=m\n";
    const std::string dict = "fruitpages";
    const std::string dz = fnd::gzipCompress(dict).value_or("");
    // A head word longer than the format allows, in an index that agrees with its header.
    const std::string longIdx = idxRecord("apple", 0, 5) + idxRecord(std::string(300, 'w'), 5, 5);
    const std::string longIfo =
        "StarDict's dict ifo file\nversion=2.4.2\nbookname=Seed\nwordcount=2\nidxfilesize=" +
        std::to_string(longIdx.size()) + "\nsametypesequence=m\n";
    return {
        zipOf({{"d/seed.ifo", ifo}, {"d/seed.idx", idx}, {"d/seed.dict.dz", dz}}),
        zipOf({{"seed.ifo", ifo.substr(ifo.find('\n') + 1)}, {"seed.idx", idx}, {"seed.dict", dict}}),
        zipOf({{"seed.ifo", longIfo}, {"seed.idx", longIdx}, {"seed.dict", dict}}),
        zipOf({{"seed.ifo", ifo}, {"seed.idx.gz", fnd::gzipCompress(idx).value_or("")}, {"seed.dict", dict}}),
        zipOf({{"../seed.ifo", ifo}, {"seed.idx", idx}, {"seed.dict", dict}}),
        zipOf(
            {{"a/..b/seed.ifo", ifo}, {"seed.idx", idx}, {"seed.DICT", dict}, {"x/seed.plist", "<plist/>"}}),
    };
}
