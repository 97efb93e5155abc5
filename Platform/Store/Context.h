// The object store's context: one SQLite file (WAL) seen through a model, with an identity map
// (one live object per row), change tracking and saves in one transaction. The context and its
// objects belong to the thread that opened it - the main thread for the application's - and every
// change, fetch and save checks that, in every build. The application owns it through a shared_ptr
// for the life of the process.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/Model.h"
#include "Platform/Store/SQLite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace store {

struct StoreOptions {
    // Adds new entities, attributes and indexes of a newer model to an older file, keeping its rows.
    // Off: any model change is an error.
    bool automaticMigration = true;
    std::chrono::milliseconds busyTimeout{2000};
};

// Objects that changed, by kind of change.
struct ChangeSet {
    std::vector<ObjectPtr> inserted;
    std::vector<ObjectPtr> updated;
    std::vector<ObjectPtr> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// What the owner of a store that failed to open can do about it.
enum class OpenFailure {
    Unreadable, // damaged, not a database, or of a model this one cannot take: only setting it aside helps
    Busy,       // another process held it past the busy time-out: the file itself is fine
    Other,      // the folder or the file cannot be reached (permissions, space, input/output)
};
OpenFailure classifyOpenFailure(const fnd::Error& error);

class Context {
public:
    // Opens (creating when missing) the store file for this model, migrating an older file.
    static fnd::Result<std::shared_ptr<Context>> open(const std::string& path, ModelPtr model,
                                                      const StoreOptions& options = {});
    ~Context(); // every live object becomes inert
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const Model& model() const { return *m_model; }
    const ModelPtr& modelPtr() const { return m_model; }
    const std::string& path() const { return m_db.path(); }
    // Opened for reading only (the file or its folder cannot be written): every save would fail.
    bool isReadOnly() const { return m_db.isReadOnly(); }
    // Folds the write-ahead log into the file and closes it, so the file alone holds every saved
    // row. Unsaved changes are not saved. Afterwards every fetch and save fails; live objects stay
    // readable with their values but inert.
    void close();
    bool isClosed() const { return !m_db.isOpen(); }

    // A new object of a concrete entity with the model's defaults applied; saved by the next save.
    fnd::Result<ObjectPtr> insert(std::string_view entityName);
    template <typename T> fnd::Result<std::shared_ptr<T>> insert() {
        auto o = insert(T::kEntityName);
        if (!o) return fnd::fail(o.error());
        auto t = std::dynamic_pointer_cast<T>(*o);
        if (!t) return fnd::fail(storeError(StoreError::Validation, "entity is not made by this class"));
        return t;
    }
    // Marks for deletion (a new, unsaved object is dropped at once and becomes inert).
    // Objects of another context, or already deleted, are left alone.
    void deleteObject(const ObjectPtr& object);

    fnd::Result<std::vector<ObjectPtr>> fetch(const FetchRequest& request);
    template <typename T> fnd::Result<std::vector<std::shared_ptr<T>>> fetch(const FetchRequest& request) {
        auto r = fetch(request);
        if (!r) return fnd::fail(r.error());
        std::vector<std::shared_ptr<T>> out;
        out.reserve(r->size());
        for (auto& o : *r) {
            auto t = std::dynamic_pointer_cast<T>(o);
            if (!t)
                return fnd::fail(
                    storeError(StoreError::InvalidRequest, "fetched object is not of this class"));
            out.push_back(std::move(t));
        }
        return out;
    }
    // Number of objects the request would return (limit and offset applied).
    fnd::Result<std::size_t> count(const FetchRequest& request);
    // How many fetches and counts this context has run, each one query of the file: what a caller's
    // look-ups cost, for the checks that hold them to a bound.
    std::uint64_t fetchesRun() const { return m_fetchesRun; }
    // How many rows of the file this context's fetches have read (objects, saved rows and their
    // values alike), and how many objects it has made from rows: the work of a caller that reads
    // many rows, for the checks that hold it to a bound.
    std::uint64_t rowsRead() const { return m_rowsRead; }
    std::uint64_t objectsMade() const { return m_objectsMade; }
    // The saved rows a request would return, as row numbers in its order, each with the value of
    // one attribute (null when valueKey is empty): what a long list needs to lay out its sections
    // without making an object per row. None while the request's table has unsaved changes, which
    // only a fetch judges; the caller fetches then.
    struct RowValue {
        std::int64_t rowID = 0;
        fnd::Value value;
    };
    fnd::Result<std::optional<std::vector<RowValue>>> fetchSavedRows(const FetchRequest& request,
                                                                     const std::string& valueKey);
    // The same with the values of several attributes, in the order of valueKeys: what a caller
    // needs to tell which saved rows already hold some values, without making an object per row.
    // With oneOf, only the rows whose attribute oneOf->key is one of its values (besides the
    // request's predicate): a look-up of many rows by one attribute whose cost is that of the
    // values, not of a predicate with an alternative for each. Counted as one fetch. None while the
    // request's table has unsaved changes.
    struct RowValues {
        std::int64_t rowID = 0;
        std::vector<fnd::Value> values;
    };
    struct OneOf {
        std::string key;
        std::vector<fnd::Value> values;
    };
    fnd::Result<std::optional<std::vector<RowValues>>>
    fetchSavedValues(const FetchRequest& request, const std::vector<std::string>& valueKeys,
                     const OneOf* oneOf = nullptr);
    // The object of a saved row, or none when no such row exists (or it is deleted).
    fnd::Result<ObjectPtr> objectWithRowID(std::string_view entityName, std::int64_t rowID);

    bool hasChanges() const;
    std::vector<ObjectPtr> insertedObjects() const;
    std::vector<ObjectPtr> updatedObjects() const;
    std::vector<ObjectPtr> deletedObjects() const;

    // Writes every change in one transaction. On failure nothing is written, the error is returned
    // and the changes stay here for the next save.
    fnd::Status save();
    // Drops every unsaved change: new objects become inert, changed ones get their saved values
    // back, deleted ones come back.
    void rollback();

    // Change notification. "Objects did change" reports what changed since the last report; it is
    // sent by processPendingChanges(), which the owner calls once per run-loop turn, and by save()
    // before it writes. "Did save" reports what a successful save wrote. Observers run on the
    // context's thread and may use the context.
    using ChangeObserver = std::function<void(const ChangeSet&)>;
    using ObserverId = std::uint64_t;
    ObserverId addObjectsDidChangeObserver(ChangeObserver observer);
    ObserverId addDidSaveObserver(ChangeObserver observer);
    // Told every failed save, with its error (the changes stay for the next save).
    using FailureObserver = std::function<void(const fnd::Error&)>;
    ObserverId addSaveFailedObserver(FailureObserver observer);
    void removeObserver(ObserverId id);
    void processPendingChanges();

    // SQLite's plan for the request's query (for checking that indexes serve the fetches).
    fnd::Result<std::string> queryPlan(const FetchRequest& request);

private:
    friend class ManagedObject;
    Context(Database db, ModelPtr model);

    struct Hierarchy; // per table: columns, identity map
    struct Query;

    void assertOwnerThread() const;
    void objectDidChange(ManagedObject& object);
    fnd::Result<Statement*> cached(const std::string& sql);
    fnd::Result<Query> buildQuery(const FetchRequest& request);
    // Both saved-row readers: each row's number and the values of valueKeys (reused between rows);
    // NO when the table has unsaved changes.
    using SavedRowReader = std::function<void(std::int64_t rowID, const std::vector<fnd::Value>& values)>;
    fnd::Result<bool> readSavedRows(const FetchRequest& request, const std::vector<std::string>& valueKeys,
                                    const OneOf* oneOf, const SavedRowReader& read);
    // The new and changed objects of the query's table that it takes, as they are now.
    std::vector<ObjectPtr> pendingMatches(const Query& q);
    ObjectPtr materialize(Hierarchy& h, Statement& stmt);
    void detachAll();
    void noteChange(ObjectPtr object, int kind);
    fnd::Status writeChanges();

    Database m_db;
    ModelPtr m_model;
    std::vector<std::unique_ptr<Hierarchy>> m_hierarchies; // indexed by the root entity's model index
    std::map<std::uint64_t, ObjectPtr> m_inserted;         // by sequence: save order = insert order
    std::map<std::uint64_t, ObjectPtr> m_updated;
    std::map<std::uint64_t, ObjectPtr> m_deleted; // saved objects whose deletion is pending
    std::uint64_t m_nextSequence = 1;
    std::uint64_t m_fetchesRun = 0;
    std::uint64_t m_rowsRead = 0;
    std::uint64_t m_objectsMade = 0;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_statements;
    std::thread::id m_owner;
    bool m_saving = false;

    ChangeSet m_pendingNotice;                             // since the last objects-did-change report
    std::unordered_set<const ManagedObject*> m_noticed[2]; // in its updated and deleted lists
    std::map<ObserverId, ChangeObserver> m_changeObservers;
    std::map<ObserverId, ChangeObserver> m_saveObservers;
    std::map<ObserverId, FailureObserver> m_saveFailedObservers;
    ObserverId m_nextObserver = 1;
};

} // namespace store
