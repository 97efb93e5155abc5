/*
 * Keeps a unit of work over a SQLite-backed object store. Objects are inserted, changed and
 * deleted in memory, tracked by sequence in the inserted, updated and deleted maps, and written in
 * one transaction by save(). Each root entity's table has a Hierarchy that holds its prepared SQL
 * text, an identity map from row id to the one live object of that row, and the unsaved state that
 * fetch() and count() merge with the file's rows, so that queries see pending changes. Change
 * notices gather in m_pendingNotice and reach observers when processPendingChanges() runs, which
 * save() does first. Most calls assert that they run on the thread that constructed the context.
 */
#include "Platform/Store/Context.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Store/QueryCompiler.h"
#include "Platform/Store/Schema.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace store {

using namespace query_compiler;

namespace {

// Prepared statements kept for reuse; past this many (queries of many shapes) the cache restarts.
constexpr std::size_t kMaxCachedStatements = 256;

// The kinds also index m_noticed: updated uses slot 0 and deleted uses slot 1, while inserted
// objects are not deduplicated.
enum NoticeKind { kNoticeInserted = 0, kNoticeUpdated = 1, kNoticeDeleted = 2 };

// Converts one result column by the attribute's declared type, not by the type SQLite stored; SQL
// NULL gives an empty value. Booleans are read as integers, with nonzero being true, and dates as
// doubles.
fnd::Value readColumn(const Statement& stmt, int column, AttributeType type) {
    if (stmt.isNull(column)) return {};
    switch (type) {
    case AttributeType::Text:
        return fnd::Value(stmt.columnText(column));
    case AttributeType::Integer:
        return fnd::Value(static_cast<long long>(stmt.columnInt64(column)));
    case AttributeType::Real:
        return fnd::Value(stmt.columnDouble(column));
    case AttributeType::Boolean:
        return fnd::Value(stmt.columnInt64(column) != 0);
    case AttributeType::Date:
        return fnd::Value(fnd::Date{stmt.columnDouble(column)});
    case AttributeType::Data:
        return fnd::Value(stmt.columnBlob(column));
    }
    // Reached only when type holds a value outside the listed cases.
    return {};
}

// A sort key resolved to an attribute index of the requested entity, so that m_values[attr] can be
// compared in memory.
struct CompiledSort {
    std::size_t attr;
    bool ascending;
};

} // namespace

// ---------------------------------------------------------------------------------------------

struct Context::Hierarchy {
    // The root entity whose table holds the rows of every entity beneath it.
    const EntityDescription* root = nullptr;
    std::string table; // quoted
    // The attributes of the whole hierarchy; hierarchy column c is read from result column c + 2
    // of selectList.
    std::vector<const AttributeDescription*> columns;
    std::string selectList; // "_id", "_entity", then the columns
    // Deletes by row id with one bound parameter.
    std::string deleteSql;
    std::unordered_map<const EntityDescription*, std::vector<std::size_t>>
        columnOf; // attribute index -> column
    // Holds one statement per entity of the hierarchy: the entity-name column, then that entity's
    // own attributes in order, so attribute i binds to parameter i + 2.
    std::unordered_map<const EntityDescription*, std::string> insertSql;
    // The pointers are weak, so the map never keeps an object alive; expired entries linger until
    // materialize() sweeps them.
    std::unordered_map<std::int64_t, std::weak_ptr<ManagedObject>> live; // the identity map
    // When live grows past this size, materialize() drops the expired entries and resets this to
    // twice the survivors, but to no less than 1024.
    std::size_t sweepAt = 1024;

    // The unsaved state of this table, kept up to date as changes are made, so that a fetch costs
    // the same with ten or ten thousand unsaved changes: the rows of saved objects that changed or
    // are to be deleted (left out of the file's answer), the new and changed objects (judged in
    // memory), and an index of those by the value of a text attribute, made when a fetch first
    // asks for an attribute by equality.
    struct TextIndex {
        std::unordered_map<std::string, std::set<std::uint64_t>> byValue; // value -> sequences
        std::unordered_map<std::uint64_t, std::string> valueOf;           // indexed objects only
    };
    std::unordered_set<std::int64_t> excludedRows;
    // A std::map, so pending objects are visited in sequence order, which is the order in which
    // they joined the context.
    std::map<std::uint64_t, ObjectPtr> pending;             // by sequence
    std::unordered_map<std::string, TextIndex> textIndexes; // by attribute name

    // Null when the entity has no such attribute or the value is not a string (an empty value, for
    // example), so such objects stay out of the index.
    static const std::string* textValue(const ManagedObject& o, const std::string& name) {
        auto index = o.entity().attributeIndex(name);
        if (!index) return nullptr;
        return std::get_if<std::string>(&o.m_values[*index].v);
    }
    // Moves one object's entry to its current value. An unchanged value returns early, an old
    // entry is removed (an emptied bucket is dropped, so byValue holds only values in use), and a
    // missing value leaves the object unindexed. Relies on valueOf and byValue agreeing entry for
    // entry.
    void indexInto(TextIndex& ix, const std::string& name, const ManagedObject& o) {
        const std::string* value = textValue(o, name);
        auto was = ix.valueOf.find(o.m_sequence);
        if (was != ix.valueOf.end()) {
            if (value && *value == was->second) return;
            auto bucket = ix.byValue.find(was->second);
            bucket->second.erase(o.m_sequence);
            if (bucket->second.empty()) ix.byValue.erase(bucket);
            ix.valueOf.erase(was);
        }
        if (!value) return;
        ix.byValue[*value].insert(o.m_sequence);
        ix.valueOf.emplace(o.m_sequence, *value);
    }
    // A new or changed object, or one whose values changed again.
    void pendingChanged(const ObjectPtr& o) {
        // try_emplace keeps the first pointer, so a repeated change only moves index entries.
        pending.try_emplace(o->m_sequence, o);
        reindex(*o);
    }
    // A pending object whose values changed again.
    void reindex(const ManagedObject& o) {
        for (auto& [name, ix] : textIndexes)
            indexInto(ix, name, o);
    }
    void pendingLeft(const ManagedObject& o) {
        // Only pending objects have index entries, so an object that is not pending returns at
        // once.
        if (!pending.erase(o.m_sequence)) return;
        for (auto& [name, ix] : textIndexes) {
            auto was = ix.valueOf.find(o.m_sequence);
            if (was == ix.valueOf.end()) continue;
            auto bucket = ix.byValue.find(was->second);
            bucket->second.erase(o.m_sequence);
            if (bucket->second.empty()) ix.byValue.erase(bucket);
            ix.valueOf.erase(was);
        }
    }
    // After a save or a rollback nothing is unsaved. The indexes are dropped as well and rebuilt
    // lazily by the next equality fetch.
    void pendingCleared() {
        excludedRows.clear();
        pending.clear();
        textIndexes.clear();
    }
    // The pending objects whose text attribute `name` equals `value`, by sequence.
    const std::set<std::uint64_t>* pendingWithText(const std::string& name, const std::string& value) {
        // An index is built from all pending objects the first time its attribute is asked for;
        // after that, pendingChanged() and reindex() keep it current.
        auto [it, made] = textIndexes.try_emplace(name);
        if (made) {
            for (const auto& [seq, o] : pending)
                indexInto(it->second, name, *o);
        }
        auto bucket = it->second.byValue.find(value);
        // A shared empty set lets callers compare sizes without checking for null. A returned
        // pointer is valid only until the index next changes.
        static const std::set<std::uint64_t> kNone;
        return bucket == it->second.byValue.end() ? &kNone : &bucket->second;
    }
};

// A fetch request resolved against the model: the table to read, the compiled predicate and sorts
// for judging in memory, and the same conditions as SQL with their arguments in bind order.
struct Context::Query {
    Hierarchy* hierarchy = nullptr;
    const EntityDescription* entity = nullptr;
    Compiled predicate;
    std::vector<CompiledSort> sorts;
    std::string where; // conditions without "WHERE", empty for none
    std::vector<SqlValue> args;
    std::vector<const EntityDescription*> kinds; // concrete entities the request covers
};

// Sorts open errors into outcomes. Schema and migration errors, and SQLite's corrupt and
// not-a-database codes, mean that the file cannot be read as this store. Busy and locked mean that
// another connection holds it. Anything else is Other.
OpenFailure classifyOpenFailure(const fnd::Error& error) {
    if (error.domain == kStoreErrorDomain) {
        switch (StoreError(error.code)) {
        case StoreError::IncompatibleSchema:
        case StoreError::IncompatibleVersion:
        case StoreError::MigrationFailed:
        case StoreError::InferredMappingFailed:
            return OpenFailure::Unreadable;
        default:
            return OpenFailure::Other;
        }
    }
    if (error.domain == kSQLiteErrorDomain) {
        if (error.code == sqlite_code::kCorrupt || error.code == sqlite_code::kNotADatabase)
            return OpenFailure::Unreadable;
        if (error.code == sqlite_code::kBusy || error.code == sqlite_code::kLocked) return OpenFailure::Busy;
    }
    return OpenFailure::Other;
}

void Context::close() {
    assertOwnerThread();
    // Closing twice is a no-op.
    if (!m_db.isOpen()) return;
    // Cached statements are released first, so that none outlives the connection.
    m_statements.clear();
    // TRUNCATE leaves an empty log behind when another connection still reads; closing the last
    // connection removes it. Either way the rows are in the file. A checkpoint that cannot finish
    // (a reader elsewhere) is redone by the next opener, so its failure loses nothing.
    fnd::logIfFailed("checkpointing the store's log at close", m_db.exec("PRAGMA wal_checkpoint(TRUNCATE)"),
                     fnd::LogLevel::Info);
    m_db.close();
}

fnd::Result<std::shared_ptr<Context>> Context::open(const std::string& path, ModelPtr model,
                                                    const StoreOptions& options) {
    // A null model fails before the file is touched.
    if (!model) return fnd::fail(storeError(StoreError::Validation, "no model"));
    OpenOptions o;
    o.create = true;
    o.wal = true;
    o.busyTimeout = options.busyTimeout;
    // Opens or creates the file in WAL mode, then brings its schema in line with the model,
    // migrating only if the options allow it, before any context exists.
    auto db = Database::open(path, o);
    if (!db) return fnd::fail(db.error());
    if (auto st = schema::prepare(*db, *model, options.automaticMigration); !st) return fnd::fail(st.error());
    return std::shared_ptr<Context>(new Context(std::move(*db), std::move(model)));
}

// Precomputes, for each root entity, the table's select list and its delete and insert SQL, so
// that saves and fetches only assemble the WHERE, ORDER BY and LIMIT parts.
Context::Context(Database db, ModelPtr model)
    : m_db(std::move(db)), m_model(std::move(model)), m_owner(std::this_thread::get_id()) {
    // Sized by all entities but filled only at root slots; the other slots stay null, which is why
    // the loops over m_hierarchies skip empty entries.
    m_hierarchies.resize(m_model->entities().size());
    for (const auto* root : m_model->roots()) {
        auto h = std::make_unique<Hierarchy>();
        h->root = root;
        h->table = quoteIdentifier(root->name());
        h->columns = m_model->hierarchyAttributes(*root);
        h->selectList = quoteIdentifier(schema::kRowIdColumn) + ", " + quoteIdentifier(schema::kEntityColumn);
        for (const auto* a : h->columns)
            h->selectList += ", " + quoteIdentifier(a->name);
        h->deleteSql = "DELETE FROM " + h->table + " WHERE " + quoteIdentifier(schema::kRowIdColumn) + " = ?";
        for (const auto& e : m_model->entities()) {
            if (&e->root() != root) continue;
            std::vector<std::size_t> map;
            std::string cols = quoteIdentifier(schema::kEntityColumn);
            std::string marks = "?";
            for (const auto& a : e->attributes()) {
                // Attributes are matched to columns by name. For example, hierarchy columns
                // [title, size] and an entity with attributes [size] give a map of {1}, and insert
                // columns of the entity column then size.
                for (std::size_t c = 0; c < h->columns.size(); ++c) {
                    if (h->columns[c]->name == a.name) map.push_back(c);
                }
                cols += ", " + quoteIdentifier(a.name);
                marks += ", ?";
            }
            h->columnOf[e.get()] = std::move(map);
            h->insertSql[e.get()] = "INSERT INTO " + h->table + " (" + cols + ") VALUES (" + marks + ")";
        }
        m_hierarchies[root->modelIndex()] = std::move(h);
    }
}

Context::~Context() {
    // Objects that outlive the context are left with no pointer back to it.
    detachAll();
}

// Clears the context pointer of every object reachable through the identity maps or the change
// maps, then forgets all unsaved state.
void Context::detachAll() {
    auto detach = [](ManagedObject& o) { o.m_context = nullptr; };
    for (auto& h : m_hierarchies) {
        if (!h) continue;
        for (auto& [row, weak] : h->live) {
            // Expired entries have no object left to detach.
            if (auto o = weak.lock()) detach(*o);
        }
        h->live.clear();
    }
    for (auto& [seq, o] : m_inserted)
        detach(*o);
    for (auto& [seq, o] : m_updated)
        detach(*o);
    for (auto& [seq, o] : m_deleted)
        detach(*o);
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    for (auto& h : m_hierarchies)
        if (h) h->pendingCleared();
}

void Context::assertOwnerThread() const {
    fnd::requireOwnerThread(m_owner, "store::Context");
}

// Returns the prepared statement for this SQL text, preparing it on first use. The cache owns the
// pointer, which stays valid until the cache is next cleared or close() runs.
fnd::Result<Statement*> Context::cached(const std::string& sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        // Safe to drop them all here: no caller keeps a statement across its next cached() call.
        if (m_statements.size() >= kMaxCachedStatements) m_statements.clear();
        auto stmt = m_db.prepare(sql);
        if (!stmt) return fnd::fail(stmt.error());
        it = m_statements.emplace(sql, std::make_unique<Statement>(std::move(*stmt))).first;
    }
    // Resetting and clearing the bindings hands every caller a statement ready to bind from
    // scratch, even if its last user stopped in the middle of a read.
    it->second->reset();
    it->second->clearBindings();
    return it->second.get();
}

// ---------------------------------------------------------------------------------------------
// Changes

fnd::Result<ObjectPtr> Context::insert(std::string_view entityName) {
    // Makes a new object of a concrete entity through the entity's factory, sets every attribute
    // to its default, and tracks the object as inserted; it has no row id until save().
    assertOwnerThread();
    const EntityDescription* e = m_model->entity(entityName);
    if (!e)
        return fnd::fail(storeError(StoreError::Validation, "no entity \"" + std::string(entityName) + "\""));
    if (e->isAbstract())
        return fnd::fail(storeError(StoreError::Validation, "entity " + e->name() + " is abstract"));
    ObjectPtr o = e->factory()(ObjectInit(m_model, e));
    // An object of another entity is rejected, because its value slots are indexed by this
    // entity's attributes.
    if (!o || &o->entity() != e) {
        return fnd::fail(
            storeError(StoreError::Validation, "the object class of " + e->name() + " made no object"));
    }
    o->m_context = this;
    o->m_inserted = true;
    // Sequences order the pending objects and give new objects a stable order in merged fetch
    // results.
    o->m_sequence = m_nextSequence++;
    const auto& attrs = e->attributes();
    for (std::size_t i = 0; i < attrs.size(); ++i)
        o->m_values[i] = attrs[i].defaultValue;
    m_inserted.emplace(o->m_sequence, o);
    m_hierarchies[e->root().modelIndex()]->pendingChanged(o);
    noteChange(o, kNoticeInserted);
    return o;
}

void Context::deleteObject(const ObjectPtr& o) {
    assertOwnerThread();
    // Deleting a null object, an object of another context or an object already deleted is
    // ignored.
    if (!o || o->m_context != this || o->m_deleted) return;
    o->m_deleted = true;
    Hierarchy& h = *m_hierarchies[o->entity().root().modelIndex()];
    h.pendingLeft(*o);
    // The object leaves the pending index before either branch, so fetches stop matching it in
    // memory.
    if (o->m_inserted) {
        // Never saved: nothing to remove from the file.
        m_inserted.erase(o->m_sequence);
        o->m_context = nullptr;
        noteChange(o, kNoticeDeleted);
        return;
    }
    // The saved row is hidden from fetches at once, and any pending update is dropped because the
    // row will be deleted anyway.
    h.excludedRows.insert(o->m_rowID);
    m_updated.erase(o->m_sequence);
    m_deleted.emplace(o->m_sequence, o);
    noteChange(o, kNoticeDeleted);
}

void Context::objectDidChange(ManagedObject& o) {
    assertOwnerThread();
    Hierarchy& h = *m_hierarchies[o.entity().root().modelIndex()];
    // m_changed lists the indices of the changed attributes.
    if (o.m_inserted) {
        h.reindex(o); // pending since its insert and saved whole anyway; only its index entries move
        return;
    }
    ObjectPtr self = o.shared_from_this();
    // An empty change list means the values are back to their saved state, so the object leaves
    // the updated set and its row is read from the file again.
    if (o.m_changed.empty()) {
        m_updated.erase(o.m_sequence);
        h.pendingLeft(o);
        h.excludedRows.erase(o.m_rowID);
    } else {
        m_updated.try_emplace(o.m_sequence, self);
        h.pendingChanged(self);
        // The row is skipped in file reads because the object in memory is judged in its place.
        h.excludedRows.insert(o.m_rowID);
    }
    noteChange(std::move(self), kNoticeUpdated);
}

bool Context::hasChanges() const {
    return !m_inserted.empty() || !m_updated.empty() || !m_deleted.empty();
}

// Each list comes out in sequence order.
std::vector<ObjectPtr> Context::insertedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [seq, o] : m_inserted)
        out.push_back(o);
    return out;
}
std::vector<ObjectPtr> Context::updatedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [seq, o] : m_updated)
        out.push_back(o);
    return out;
}
std::vector<ObjectPtr> Context::deletedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [seq, o] : m_deleted)
        out.push_back(o);
    return out;
}

fnd::Status Context::save() {
    assertOwnerThread();
    // Guards against a save started by an observer that a save is notifying.
    if (m_saving) return fnd::fail(storeError(StoreError::Validation, "save() called while saving"));
    // Notices are delivered before writing, so change observers see the state about to be saved. A
    // failed write leaves all pending state in place.
    processPendingChanges();
    if (!hasChanges()) return {};
    auto st = writeChanges();
    if (!st) {
        auto observers = m_saveFailedObservers; // an observer may remove itself
        for (auto& [id, observer] : observers)
            observer(st.error());
    }
    return st;
}

namespace {

// Binds a value the way its column stores it. Text and bytes are bound where they lie in the
// object, not copied: the object keeps them unchanged until its statement has run.
fnd::Status bindValue(Statement& stmt, int index, const fnd::Value& value) {
    const auto& v = value.v;
    if (auto s = std::get_if<std::string>(&v)) return stmt.bindUnowned(index, std::string_view(*s));
    if (auto data = std::get_if<fnd::Data>(&v))
        return stmt.bindUnowned(index, std::span<const std::uint8_t>(*data));
    return stmt.bind(index, toSql(value));
}

} // namespace

// Writes the deletes, then the updates, then the inserts in one transaction. Objects take their
// saved state only after the commit, so an early return leaves each object's unsaved state as it
// was.
fnd::Status Context::writeChanges() {
    if (!m_db.isOpen()) return fnd::fail(storeError(StoreError::ObjectInaccessible, "the store is closed"));
    m_saving = true;
    // Clears m_saving on every early return.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_saving};

    auto tx = m_db.transaction();
    if (!tx) return fnd::fail(tx.error());

    // Consecutive rows that need the same statement share one look-up: a batch of thousands of
    // rows costs one, not one per row. (Only the last statement is kept: cached() may drop the
    // others. It clears what was bound before it lends a statement again.)
    Statement* stmt = nullptr;
    // The key of the statement in stmt: a hierarchy for deletes and an entity for updates and
    // inserts.
    const void* stmtFor = nullptr;
    auto use = [&](const void* owner, const std::string& sql) -> fnd::Status {
        if (stmt && stmtFor == owner) return {};
        auto found = cached(sql);
        if (!found) return fnd::fail(found.error());
        stmt = *found;
        stmtFor = owner;
        return {};
    };

    for (const auto& [seq, o] : m_deleted) {
        Hierarchy& h = *m_hierarchies[o->entity().root().modelIndex()];
        // Keyed by hierarchy, so consecutive deletes from one table reuse the statement.
        if (auto st = use(&h, h.deleteSql); !st) return st;
        if (auto st = stmt->bind(1, SqlValue(static_cast<long long>(o->m_rowID))); !st) return st;
        if (auto st = stmt->run(); !st) return st;
    }
    std::vector<std::size_t> changed;
    std::vector<std::size_t> lastChanged;
    for (const auto& [seq, o] : m_updated) {
        Hierarchy& h = *m_hierarchies[o->entity().root().modelIndex()];
        changed = o->m_changed;
        // Sorted so that two change lists naming the same attributes in different orders give the
        // same SQL text.
        std::sort(changed.begin(), changed.end());
        // A new UPDATE is built when the entity or the set of changed attributes differs from the
        // previous row's; for example, consecutive rows of one entity that both change {name,
        // size} share one statement.
        if (stmtFor != &o->entity() || changed != lastChanged) {
            std::string sql = "UPDATE " + h.table + " SET ";
            for (std::size_t i = 0; i < changed.size(); ++i) {
                if (i) sql += ", ";
                sql += quoteIdentifier(o->entity().attributes()[changed[i]].name) + " = ?";
            }
            sql += " WHERE " + quoteIdentifier(schema::kRowIdColumn) + " = ?";
            // Forces a look-up, since the owner key alone cannot tell two column lists apart.
            stmt = nullptr;
            if (auto st = use(&o->entity(), sql); !st) return st;
            lastChanged = changed;
        }
        // The parameters are the changed values in sorted order, with the row id last.
        int n = 1;
        for (auto i : changed) {
            if (auto st = bindValue(*stmt, n++, o->m_values[i]); !st) return st;
        }
        if (auto st = stmt->bind(n, SqlValue(static_cast<long long>(o->m_rowID))); !st) return st;
        if (auto st = stmt->run(); !st) return st;
    }
    std::vector<std::pair<ManagedObject*, std::int64_t>> newRows;
    newRows.reserve(m_inserted.size());
    // Reset so that the inserts never reuse an UPDATE statement keyed by the same entity pointer.
    stmt = nullptr;
    for (const auto& [seq, o] : m_inserted) {
        const EntityDescription& e = o->entity();
        Hierarchy& h = *m_hierarchies[e.root().modelIndex()];
        if (auto st = use(&e, h.insertSql[&e]); !st) return st;
        if (auto st = stmt->bindUnowned(1, std::string_view(e.name())); !st) return st;
        // Parameter 1 is the entity name, and attribute i goes to parameter i + 2, matching the
        // column order of insertSql.
        for (std::size_t i = 0; i < o->m_values.size(); ++i) {
            if (auto st = bindValue(*stmt, static_cast<int>(i + 2), o->m_values[i]); !st) return st;
        }
        if (auto st = stmt->run(); !st) return st;
        // Row ids are collected here but applied only once the commit succeeds.
        newRows.emplace_back(o.get(), m_db.lastInsertRowId());
    }
    if (auto st = tx->commit(); !st) return st;

    // Written: only now do the objects take their saved state. The report is made only for
    // someone to read it.
    const bool report = !m_saveObservers.empty();
    ChangeSet saved;
    for (auto& [seq, o] : m_deleted) {
        Hierarchy& h = *m_hierarchies[o->entity().root().modelIndex()];
        // Deleted objects leave the identity map, so a later look-up of that row id finds nothing
        // live.
        h.live.erase(o->m_rowID);
        o->m_context = nullptr;
        if (report) saved.deleted.push_back(o);
    }
    for (auto& [seq, o] : m_updated) {
        o->m_changed.clear();
        o->m_original.clear();
        if (report) saved.updated.push_back(o);
    }
    std::size_t k = 0;
    for (auto& [seq, o] : m_inserted) {
        // newRows is in m_inserted's order, so the k-th entry belongs to the k-th object.
        o->m_rowID = newRows[k++].second;
        o->m_inserted = false;
        // Newly saved objects join the identity map, so later fetches return these same objects.
        m_hierarchies[o->entity().root().modelIndex()]->live[o->m_rowID] = o;
        if (report) saved.inserted.push_back(o);
    }
    m_deleted.clear();
    m_updated.clear();
    m_inserted.clear();
    for (auto& h : m_hierarchies)
        if (h) h->pendingCleared();

    m_saving = false; // observers may save again
    if (!report) return {};
    // The map is copied so that observers may add or remove observers; any removed during the loop
    // are skipped by the count check.
    auto observers = m_saveObservers;
    for (auto& [id, fn] : observers) {
        if (m_saveObservers.count(id)) fn(saved);
    }
    return {};
}

// Discards unsaved work. New objects are detached and reported as deleted, while changed and
// deleted objects get their saved values back and are reported as updated.
void Context::rollback() {
    assertOwnerThread();
    for (auto& [seq, o] : m_inserted) {
        o->m_context = nullptr;
        noteChange(o, kNoticeDeleted);
    }
    auto restore = [this](const ObjectPtr& o) {
        // m_original[k] holds the saved value of attribute m_changed[k].
        for (std::size_t k = 0; k < o->m_changed.size(); ++k)
            o->m_values[o->m_changed[k]] = std::move(o->m_original[k]);
        o->m_changed.clear();
        o->m_original.clear();
        o->m_deleted = false;
        noteChange(o, kNoticeUpdated);
    };
    for (auto& [seq, o] : m_updated)
        restore(o);
    for (auto& [seq, o] : m_deleted)
        restore(o);
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    for (auto& h : m_hierarchies)
        if (h) h->pendingCleared();
}

// ---------------------------------------------------------------------------------------------
// Notification

void Context::noteChange(ObjectPtr object, int kind) {
    // Inserted notices need no duplicate check, since insert() notes each object once.
    auto& list = kind == kNoticeInserted  ? m_pendingNotice.inserted
                 : kind == kNoticeUpdated ? m_pendingNotice.updated
                                          : m_pendingNotice.deleted;
    // Only report once per object and kind: a long batch of changes between two turns (a refresh
    // of thousands of rows) must not cost a walk of the list per change.
    if (kind != kNoticeInserted && !m_noticed[kind == kNoticeUpdated ? 0 : 1].insert(object.get()).second)
        return;
    list.push_back(std::move(object));
}

void Context::processPendingChanges() {
    assertOwnerThread();
    // Pending notices are dropped even when nobody observes, so an observer added later never
    // receives stale ones.
    if (m_pendingNotice.empty()) return;
    ChangeSet raw = std::move(m_pendingNotice);
    m_pendingNotice = {};
    for (auto& noticed : m_noticed)
        noticed.clear();
    if (m_changeObservers.empty()) return; // nobody to tell
    // An object inserted and changed (or dropped again) within one turn is reported once, as what
    // it is now.
    std::unordered_set<const ManagedObject*> inserted;
    ChangeSet notice;
    for (auto& o : raw.inserted) {
        // Inserted objects that are inert by now are left out.
        if (o->isInert()) continue;
        inserted.insert(o.get());
        notice.inserted.push_back(o);
    }
    for (auto& o : raw.deleted) {
        // An inert object with row id 0 was never saved, so its deletion is not reported.
        bool droppedNew = o->isInert() && o->rowID() == 0;
        if (droppedNew || inserted.count(o.get())) continue;
        notice.deleted.push_back(o);
    }
    for (auto& o : raw.updated) {
        // Objects reported as inserted or deleted in this turn are not also reported as updated.
        if (inserted.count(o.get()) || o->isDeleted() || o->isInert()) continue;
        notice.updated.push_back(o);
    }
    if (notice.empty() || m_changeObservers.empty()) return;
    // The map is copied so that observers may add or remove observers during delivery.
    auto observers = m_changeObservers;
    for (auto& [id, fn] : observers) {
        if (m_changeObservers.count(id)) fn(notice);
    }
}

Context::ObserverId Context::addObjectsDidChangeObserver(ChangeObserver observer) {
    assertOwnerThread();
    ObserverId id = m_nextObserver++;
    m_changeObservers.emplace(id, std::move(observer));
    return id;
}

Context::ObserverId Context::addDidSaveObserver(ChangeObserver observer) {
    assertOwnerThread();
    ObserverId id = m_nextObserver++;
    m_saveObservers.emplace(id, std::move(observer));
    return id;
}

Context::ObserverId Context::addSaveFailedObserver(FailureObserver observer) {
    assertOwnerThread();
    ObserverId id = m_nextObserver++;
    m_saveFailedObservers.emplace(id, std::move(observer));
    return id;
}

// All three kinds draw their ids from one counter, so an id is erased from every map without
// knowing its kind.
void Context::removeObserver(ObserverId id) {
    assertOwnerThread();
    m_changeObservers.erase(id);
    m_saveObservers.erase(id);
    m_saveFailedObservers.erase(id);
}

// ---------------------------------------------------------------------------------------------
// Fetching

fnd::Result<Context::Query> Context::buildQuery(const FetchRequest& request) {
    // Resolves the request's entity, predicate and sort keys and writes the matching WHERE
    // conditions and arguments, leaving ORDER BY and LIMIT to the caller.
    Query q;
    q.entity = m_model->entity(request.entityName);
    if (!q.entity) {
        return fnd::fail(storeError(StoreError::InvalidRequest, "no entity \"" + request.entityName + "\""));
    }
    q.hierarchy = m_hierarchies[q.entity->root().modelIndex()].get();
    auto pred = compile(request.predicate, *q.entity);
    if (!pred) return fnd::fail(pred.error());
    q.predicate = std::move(*pred);
    for (const auto& s : request.sorts) {
        auto i = q.entity->attributeIndex(s.key);
        if (!i) {
            return fnd::fail(storeError(StoreError::InvalidRequest,
                                        q.entity->name() + " has no attribute \"" + s.key + "\" to sort by"));
        }
        q.sorts.push_back(CompiledSort{*i, s.ascending});
    }
    // With subentities, the request covers every concrete kind under the entity; without them,
    // only the entity itself, and nothing when it is abstract.
    if (request.includesSubentities)
        q.kinds = q.entity->concreteKinds();
    else if (!q.entity->isAbstract())
        q.kinds = {q.entity};

    // Conditions: the entity kinds (when the table holds others too), then the predicate.
    std::vector<const AttributeDescription*> attrs;
    for (const auto& a : q.entity->attributes())
        attrs.push_back(&a);
    std::string where;
    // The entity filter is left out when the request covers every concrete kind in the table. For
    // a root with concrete kinds A, B and C, a request for B alone gives the entity column IN (?)
    // with B bound; a request covering no kinds gives "0", which matches no row.
    if (q.kinds.size() != q.entity->root().concreteKinds().size()) {
        if (q.kinds.empty()) {
            where = "0";
        } else {
            where = quoteIdentifier(schema::kEntityColumn) + " IN (";
            for (std::size_t i = 0; i < q.kinds.size(); ++i) {
                where += i ? ", ?" : "?";
                q.args.push_back(SqlValue(q.kinds[i]->name()));
            }
            where += ")";
        }
    }
    if (q.predicate.op != Predicate::Op::True) {
        if (!where.empty()) where += " AND ";
        // attrs follows the entity's attribute order, since the compiled predicate refers to
        // attributes by index.
        appendSql(q.predicate, attrs, where, q.args);
    }
    q.where = std::move(where);
    return q;
}

// Turns the current row into an object, returning the live object when one exists for the row id,
// so that a row has at most one object in memory.
ObjectPtr Context::materialize(Hierarchy& h, Statement& stmt) {
    std::int64_t row = stmt.columnInt64(0);
    auto it = h.live.find(row);
    if (it != h.live.end()) {
        if (auto o = it->second.lock()) return o;
    }
    std::string_view name = stmt.columnTextView(1);
    const EntityDescription* e = m_model->entity(name);
    if (!e || &e->root() != h.root || e->isAbstract()) return nullptr; // a row this model cannot show
    ObjectPtr o = e->factory()(ObjectInit(m_model, e));
    if (!o) return nullptr;
    ++m_objectsMade;
    o->m_context = this;
    o->m_rowID = row;
    o->m_sequence = m_nextSequence++;
    // For entity e, map[i] is the hierarchy column of e's attribute i. The row id and the entity
    // name come first in the select list, so the value is read from column map[i] + 2.
    const auto& map = h.columnOf[e];
    for (std::size_t i = 0; i < map.size(); ++i) {
        o->m_values[i] = readColumn(stmt, static_cast<int>(map[i] + 2), h.columns[map[i]]->type);
    }
    h.live[row] = o;
    // For example, with sweepAt at 1024, a map of 1025 entries of which 700 have expired keeps
    // 325, and sweepAt stays at 1024; if 900 survive, it becomes 1800.
    if (h.live.size() > h.sweepAt) {
        std::erase_if(h.live, [](const auto& kv) { return kv.second.expired(); });
        h.sweepAt = std::max<std::size_t>(1024, h.live.size() * 2);
    }
    return o;
}

// Judges the table's unsaved new and changed objects against the compiled predicate in memory,
// keeping those whose entity is among the request's kinds.
std::vector<ObjectPtr> Context::pendingMatches(const Query& q) {
    Hierarchy& h = *q.hierarchy;
    std::vector<ObjectPtr> pending;
    if (h.pending.empty()) return pending;
    auto consider = [&](const ObjectPtr& o) {
        const bool covered = std::find(q.kinds.begin(), q.kinds.end(), &o->entity()) != q.kinds.end();
        if (covered && evaluate(q.predicate, o->m_values)) pending.push_back(o);
    };
    // A text attribute asked for by equality narrows the new and changed objects to judge; of
    // several, the one that leaves the fewest.
    const std::set<std::uint64_t>* candidates = nullptr;
    auto narrow = [&](const Compiled& c) {
        // Only a comparison of an attribute with a constant can narrow; conditions with c.other
        // set are not used.
        if (c.op != Predicate::Op::Equal || c.other) return;
        const auto* text = std::get_if<std::string>(&c.value.v);
        if (!text || q.entity->attributes()[c.attr].type != AttributeType::Text) return;
        const auto* found = h.pendingWithText(q.entity->attributes()[c.attr].name, *text);
        if (!candidates || found->size() < candidates->size()) candidates = found;
    };
    // Narrowing by one part of an And holds because every part must hold; each candidate is still
    // judged by the whole predicate.
    if (q.predicate.op == Predicate::Op::And) {
        for (const auto& part : q.predicate.parts)
            narrow(part);
    } else {
        narrow(q.predicate);
    }
    if (candidates) {
        for (auto seq : *candidates)
            if (auto it = h.pending.find(seq); it != h.pending.end()) consider(it->second);
    } else {
        for (const auto& [seq, o] : h.pending)
            consider(o);
    }
    return pending;
}

// Reads matching rows from the file, skipping rows whose objects are changed or deleted in memory,
// adds the matching pending objects, and sorts and slices the merged list in memory.
fnd::Result<std::vector<ObjectPtr>> Context::fetch(const FetchRequest& request) {
    assertOwnerThread();
    auto q = buildQuery(request);
    if (!q) return fnd::fail(q.error());
    ++m_fetchesRun;
    Hierarchy& h = *q->hierarchy;

    // Unsaved state of this table: new and changed objects are judged here, not by the file.
    std::vector<ObjectPtr> pending = pendingMatches(*q);
    const std::unordered_set<std::int64_t>& excluded = h.excludedRows;
    // Rows of saved objects that changed or are to be deleted are skipped while reading rather
    // than named in the SQL: the query's text, and so its prepared statement, stays the same
    // however many changes are pending, and the file's index still serves the look-up.
    const bool sqlSlices = pending.empty() && excluded.empty();

    std::string sql = "SELECT " + h.selectList + " FROM " + h.table;
    std::vector<SqlValue> args = q->args;
    const std::string& where = q->where;
    if (!where.empty()) sql += " WHERE " + where;
    // The row id is always the last key, so the file's order is total and agrees with the tiebreak
    // used in memory.
    sql += " ORDER BY ";
    for (const auto& s : q->sorts) {
        sql += quoteIdentifier(q->entity->attributes()[s.attr].name) + (s.ascending ? " ASC, " : " DESC, ");
    }
    sql += quoteIdentifier(schema::kRowIdColumn) + " ASC";
    if (request.limit) {
        // With nothing unsaved, the file's answer is final, so SQLite applies the limit and the
        // offset.
        if (sqlSlices) {
            sql += " LIMIT ? OFFSET ?";
            args.push_back(SqlValue(static_cast<long long>(*request.limit)));
            args.push_back(SqlValue(static_cast<long long>(request.offset)));
        } else {
            // The first offset + limit rows of the file that are not skipped are enough to merge
            // with the pending ones; at most every skipped row comes before them.
            sql += " LIMIT ?";
            // For example, a limit of 10, an offset of 5 and 3 skipped rows read at most 18 rows;
            // the offset is applied after merging.
            args.push_back(
                SqlValue(static_cast<long long>(*request.limit + request.offset + excluded.size())));
        }
    } else if (request.offset > 0 && sqlSlices) {
        // SQLite needs a LIMIT before an OFFSET, and -1 means no limit.
        sql += " LIMIT -1 OFFSET ?";
        args.push_back(SqlValue(static_cast<long long>(request.offset)));
    }

    auto stmt = cached(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = (*stmt)->bindAll(args); !st) return fnd::fail(st.error());
    std::vector<ObjectPtr> out;
    for (;;) {
        auto row = (*stmt)->step();
        if (!row) return fnd::fail(row.error());
        if (!*row) break;
        ++m_rowsRead;
        if (!excluded.empty() && excluded.count((*stmt)->columnInt64(0))) continue;
        // materialize() gives null for a row whose entity this model cannot show, and such a row
        // is dropped.
        if (auto o = materialize(h, **stmt)) out.push_back(std::move(o));
    }
    (*stmt)->reset(); // ends the read, so WAL checkpoints are not held back

    // Nothing to merge: the rows are already in order and sliced.
    if (sqlSlices) return out;
    out.insert(out.end(), pending.begin(), pending.end());
    const auto& sorts = q->sorts;
    std::stable_sort(out.begin(), out.end(), [&sorts](const ObjectPtr& a, const ObjectPtr& b) {
        for (const auto& s : sorts) {
            const fnd::Value& va = a->m_values[s.attr];
            const fnd::Value& vb = b->m_values[s.attr];
            int c = 0;
            // Empty values sort first when ascending, as SQLite orders NULLs, so [null, 3, 1]
            // becomes null, 1, 3.
            if (va.isNull() || vb.isNull())
                c = va.isNull() == vb.isNull() ? 0 : (va.isNull() ? -1 : 1);
            else
                c = compareValues(va, vb);
            if (!s.ascending) c = -c;
            if (c != 0) return c < 0;
        }
        // Saved rows by row number, then new objects in the order they were inserted.
        if (a->m_rowID && b->m_rowID) return a->m_rowID < b->m_rowID;
        if ((a->m_rowID == 0) != (b->m_rowID == 0)) return a->m_rowID != 0;
        return a->m_sequence < b->m_sequence;
    });
    // An offset past the end gives an empty result. For example, an offset of 5 and a limit of 10
    // over 12 merged objects return objects 5 through 11.
    std::size_t begin = std::min(request.offset, out.size());
    std::size_t end = request.limit ? std::min(out.size(), begin + *request.limit) : out.size();
    return std::vector<ObjectPtr>(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                  out.begin() + static_cast<std::ptrdiff_t>(end));
}

// Counts as fetch() fetches but makes no objects: the matching pending objects plus the matching
// file rows that are not skipped, with offset and limit applied to the total.
fnd::Result<std::size_t> Context::count(const FetchRequest& request) {
    assertOwnerThread();
    auto q = buildQuery(request);
    if (!q) return fnd::fail(q.error());
    ++m_fetchesRun;
    Hierarchy& h = *q->hierarchy;
    // As in fetch(): the pending objects judged in memory, the rows of changed and deleted ones
    // skipped while the file's rows are counted, so the statement stays the same.
    std::size_t total = pendingMatches(*q).size();
    const std::unordered_set<std::int64_t>& excluded = h.excludedRows;
    // With skipped rows, the row ids must be read one by one to leave them out; otherwise count(*)
    // answers in a single step.
    std::string sql = excluded.empty()
                          ? "SELECT count(*) FROM " + h.table
                          : "SELECT " + quoteIdentifier(schema::kRowIdColumn) + " FROM " + h.table;
    if (!q->where.empty()) sql += " WHERE " + q->where;
    auto stmt = cached(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = (*stmt)->bindAll(q->args); !st) return fnd::fail(st.error());
    if (excluded.empty()) {
        auto row = (*stmt)->step();
        if (!row) return fnd::fail(row.error());
        if (*row) total += static_cast<std::size_t>((*stmt)->columnInt64(0));
    } else {
        for (;;) {
            auto row = (*stmt)->step();
            if (!row) return fnd::fail(row.error());
            if (!*row) break;
            if (!excluded.count((*stmt)->columnInt64(0))) ++total;
        }
    }
    (*stmt)->reset();
    // For example, 12 matches with an offset of 5 and a limit of 10 give 7, and an offset of 20
    // gives 0.
    std::size_t n = total > request.offset ? total - request.offset : 0;
    if (request.limit) n = std::min(n, *request.limit);
    return n;
}

// Returns row ids, and optionally one attribute, straight from the file without making objects.
// Returns nullopt when the table has unsaved state, because the file's answer would then miss it.
fnd::Result<std::optional<std::vector<Context::RowValue>>>
Context::fetchSavedRows(const FetchRequest& request, const std::string& valueKey) {
    assertOwnerThread();
    std::vector<RowValue> out;
    const bool withValue = !valueKey.empty();
    auto read =
        readSavedRows(request, withValue ? std::vector<std::string>{valueKey} : std::vector<std::string>{},
                      nullptr, [&](std::int64_t rowID, const std::vector<fnd::Value>& values) {
                          // values has exactly one element here, because valueKey was the only key
                          // asked for.
                          out.push_back(RowValue{rowID, withValue ? values.front() : fnd::Value()});
                      });
    if (!read) return fnd::fail(read.error());
    if (!*read) return std::optional<std::vector<RowValue>>();
    return std::optional<std::vector<RowValue>>(std::move(out));
}

fnd::Result<std::optional<std::vector<Context::RowValues>>>
Context::fetchSavedValues(const FetchRequest& request, const std::vector<std::string>& valueKeys,
                          const OneOf* oneOf) {
    assertOwnerThread();
    std::vector<RowValues> out;
    auto read = readSavedRows(request, valueKeys, oneOf,
                              [&](std::int64_t rowID, const std::vector<fnd::Value>& values) {
                                  out.push_back(RowValues{rowID, values});
                              });
    if (!read) return fnd::fail(read.error());
    if (!*read) return std::optional<std::vector<RowValues>>();
    ++m_fetchesRun;
    return std::optional<std::vector<RowValues>>(std::move(out));
}

// Builds a SELECT of the row id and the requested attributes, optionally limited to an IN list,
// and passes each row to read. Returns false, having read nothing, when the table has unsaved new,
// changed or deleted objects.
fnd::Result<bool> Context::readSavedRows(const FetchRequest& request,
                                         const std::vector<std::string>& valueKeys, const OneOf* oneOf,
                                         const SavedRowReader& read) {
    auto q = buildQuery(request);
    if (!q) return fnd::fail(q.error());
    Hierarchy& h = *q->hierarchy;
    if (!h.pending.empty() || !h.excludedRows.empty()) return false;
    std::vector<std::size_t> valueAttrs;
    for (const auto& key : valueKeys) {
        const auto attr = q->entity->attributeIndex(key);
        if (!attr)
            return fnd::fail(storeError(StoreError::InvalidRequest,
                                        q->entity->name() + " has no attribute \"" + key + "\""));
        valueAttrs.push_back(*attr);
    }
    std::string sql = "SELECT " + quoteIdentifier(schema::kRowIdColumn);
    for (auto attr : valueAttrs)
        sql += ", " + quoteIdentifier(q->entity->attributes()[attr].name);
    sql += " FROM " + h.table;
    std::string where = q->where;
    std::vector<SqlValue> args = q->args;
    if (oneOf) {
        const auto attr = q->entity->attributeIndex(oneOf->key);
        if (!attr)
            return fnd::fail(storeError(StoreError::InvalidRequest,
                                        q->entity->name() + " has no attribute \"" + oneOf->key + "\""));
        // The existing conditions are parenthesized so that the IN test applies to all of them,
        // even when they contain an OR.
        if (!where.empty()) where = "(" + where + ") AND ";
        where += quoteIdentifier(q->entity->attributes()[*attr].name) + " IN (";
        // An empty values list gives IN (), which SQLite treats as matching no row.
        for (std::size_t i = 0; i < oneOf->values.size(); ++i) {
            where += i ? ", ?" : "?";
            args.push_back(toSql(oneOf->values[i]));
        }
        where += ")";
    }
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY ";
    for (const auto& s : q->sorts)
        sql += quoteIdentifier(q->entity->attributes()[s.attr].name) + (s.ascending ? " ASC, " : " DESC, ");
    sql += quoteIdentifier(schema::kRowIdColumn) + " ASC";
    if (request.limit || request.offset > 0) {
        sql += " LIMIT ? OFFSET ?";
        // When only an offset is given, -1 removes the limit.
        args.push_back(SqlValue(request.limit ? static_cast<long long>(*request.limit) : -1LL));
        args.push_back(SqlValue(static_cast<long long>(request.offset)));
    }
    auto stmt = cached(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = (*stmt)->bindAll(args); !st) return fnd::fail(st.error());
    // One vector is reused for every row, so read must copy what it keeps.
    std::vector<fnd::Value> values(valueAttrs.size());
    for (;;) {
        auto row = (*stmt)->step();
        if (!row) return fnd::fail(row.error());
        if (!*row) break;
        ++m_rowsRead;
        for (std::size_t i = 0; i < valueAttrs.size(); ++i)
            values[i] =
                readColumn(**stmt, static_cast<int>(i + 1), q->entity->attributes()[valueAttrs[i]].type);
        read((*stmt)->columnInt64(0), values);
    }
    (*stmt)->reset();
    return true;
}

// Looks in the identity map first and reads the row only when no live object exists. Returns null
// for a missing row, for a deleted object, or for an object that is neither of the requested
// entity nor of one of its subentities.
fnd::Result<ObjectPtr> Context::objectWithRowID(std::string_view entityName, std::int64_t rowID) {
    assertOwnerThread();
    const EntityDescription* e = m_model->entity(entityName);
    if (!e)
        return fnd::fail(
            storeError(StoreError::InvalidRequest, "no entity \"" + std::string(entityName) + "\""));
    Hierarchy& h = *m_hierarchies[e->root().modelIndex()];
    ObjectPtr o;
    auto it = h.live.find(rowID);
    if (it != h.live.end()) o = it->second.lock();
    if (!o) {
        std::string sql = "SELECT " + h.selectList + " FROM " + h.table + " WHERE " +
                          quoteIdentifier(schema::kRowIdColumn) + " = ?";
        auto stmt = cached(sql);
        if (!stmt) return fnd::fail(stmt.error());
        if (auto st = (*stmt)->bind(1, SqlValue(static_cast<long long>(rowID))); !st)
            return fnd::fail(st.error());
        auto row = (*stmt)->step();
        if (!row) return fnd::fail(row.error());
        if (*row) {
            ++m_rowsRead;
            o = materialize(h, **stmt);
        }
        (*stmt)->reset();
    }
    if (!o || o->isDeleted() || !o->entity().isKindOf(*e)) return ObjectPtr();
    return o;
}

// Asks SQLite how it would run the request's SELECT, joining the detail column of each plan row
// with newlines. The statement is prepared directly, so it never enters the statement cache.
fnd::Result<std::string> Context::queryPlan(const FetchRequest& request) {
    assertOwnerThread();
    auto q = buildQuery(request);
    if (!q) return fnd::fail(q.error());
    std::string sql =
        "EXPLAIN QUERY PLAN SELECT " + q->hierarchy->selectList + " FROM " + q->hierarchy->table;
    if (!q->where.empty()) sql += " WHERE " + q->where;
    // Unlike fetch(), neither the row-id tiebreak nor a LIMIT is added.
    if (!q->sorts.empty()) {
        sql += " ORDER BY ";
        for (std::size_t i = 0; i < q->sorts.size(); ++i) {
            if (i) sql += ", ";
            sql += quoteIdentifier(q->entity->attributes()[q->sorts[i].attr].name) +
                   (q->sorts[i].ascending ? " ASC" : " DESC");
        }
    }
    auto stmt = m_db.prepare(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = stmt->bindAll(q->args); !st) return fnd::fail(st.error());
    std::string plan;
    for (;;) {
        auto row = stmt->step();
        if (!row) return fnd::fail(row.error());
        if (!*row) break;
        if (!plan.empty()) plan += "\n";
        plan += stmt->columnText("detail");
    }
    return plan;
}

} // namespace store
