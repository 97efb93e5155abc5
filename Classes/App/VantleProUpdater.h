// VantleProUpdater: carries a returning user's data over from the former edition. Two independent
// jobs: the cache move (storylet files, dictionaries and avatar from Caches into Application
// Support) and the import after a login (the former edition's own store and files in Documents,
// copied into the current store for the signed-in user, then set aside). Main thread only; each
// job is run by a fresh updater that keeps itself alive until the job has run.
#pragma once

#include "Platform/Store/SQLite.h"

#include <filesystem>
#include <memory>

namespace store {
class Context;
}
class ProgressAlertView;

class VantleProUpdater : public std::enable_shared_from_this<VantleProUpdater> {
public:
    static constexpr const char* kFormerStoreFileName = "Vantle.sqlite";
    static constexpr const char* kImportedAuthorId = "4dc77e131493fd464c000001";
    static constexpr const char* kImportedAuthorNickname = "vantle";

    // Documents / "Vantle.sqlite": the former edition's store; its presence starts the import.
    static std::filesystem::path VantleProDBPath();
    static bool needUpdateVantleProData();
    // Caches, a real folder, still holds "DownloadedData" or "ZqSDics" (an avatar alone starts
    // nothing).
    static bool needMoveDataForiCloud();

    // The cache move: shows the progress notice and moves on the next run-loop pass.
    void moveDataForiCloud();
    // The import: needs the context first. A former store that cannot be opened is left as it is,
    // so the next login tries again.
    void moveData();
    // Sets the former store aside (".bak") and moves the former edition's files into the current
    // folders; "jpg" pictures are deleted.
    static void moveFilesToApplicationSupportDirectory();

    // Opens the former store for reading only; true when open.
    bool initDatabase();
    void closeDatabase();

    void moveNews();
    void moveWords();
    void moveUseLogs();

    void doMoveDataForiCloud(const std::shared_ptr<ProgressAlertView>& alert);
    void doMoveJob(const std::shared_ptr<ProgressAlertView>& alert);

    void setManagedObjectContext(std::shared_ptr<store::Context> context) {
        m_managedObjectContext = std::move(context);
    }
    const std::shared_ptr<store::Context>& managedObjectContext() const { return m_managedObjectContext; }

private:
    static std::shared_ptr<ProgressAlertView> showProgressAlert();
    static void closeProgressAlert(const std::shared_ptr<ProgressAlertView>& alert);

    store::Database m_database;
    std::shared_ptr<store::Context> m_managedObjectContext;
};
