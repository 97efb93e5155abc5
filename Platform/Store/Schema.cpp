/*
 * Lays a Model out in an SQLite file and keeps the file matching the model across versions.
 * prepare makes at most two calls to preparePass: first a look under a deferred transaction, then,
 * only if something must change, a pass under an immediate transaction. That second pass builds an
 * empty file with createAll, rewrites the metadata when only the version moved, or runs migrate.
 * The file's model name, version and schema text live in the metadata table. parseSchema turns
 * that schema text into a StoredSchema, which migrate compares with the Model before it touches
 * anything.
 */
#include "Platform/Store/Schema.h"

#include <charconv>
#include <map>
#include <set>
#include <sstream>

namespace store::schema {

// parseSchema lets this name through index lines without the identifier check, and createIndexes
// uses it as a column name, so it must be the kind column that createTable makes.
static_assert(std::string_view(kEntityKindIndexColumn) == kEntityColumn,
              "the kind column is the one indexed");

namespace {

// One entity as the file's schema text records it: names and types only, so migrate can compare no
// more than these.
struct StoredEntity {
    std::string parent; // "-" for none
    bool abstract = false;
    std::map<std::string, AttributeType> attributes;
    // Names as built by indexName, so migrate compares indexes by name alone.
    std::vector<std::string> indexNames;
};

struct StoredSchema {
    // Keyed by entity name; a repeated entity line updates the same entry and keeps the attributes
    // and indexes it already has.
    std::map<std::string, StoredEntity> entities;
};

fnd::Error schemaError(StoreError code, std::string message) {
    return storeError(code, std::move(message));
}

// Reads the schema text written by Model::schemaText(). Anything unexpected makes the file foreign.
fnd::Result<StoredSchema> parseSchema(const std::string& text) {
    StoredSchema out;
    std::istringstream in(text);
    std::string line;
    auto bad = [] {
        return fnd::fail(schemaError(StoreError::IncompatibleSchema, "the store's model record is damaged"));
    };
    // Lines read "entity NAME PARENT ABSTRACTNESS", "attribute ENTITY NAME TYPE" or "index ENTITY
    // UNIQUENESS COLUMN...". A missing word leaves its string empty, and the empty string then
    // goes through the same checks.
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string kind, entity;
        words >> kind >> entity;
        if (!isValidIdentifier(entity)) return bad();
        if (kind == "entity") {
            std::string parent, abstractness;
            words >> parent >> abstractness;
            if (parent != "-" && !isValidIdentifier(parent)) return bad();
            auto& e = out.entities[entity];
            e.parent = parent;
            // Any other word, or none, reads as concrete.
            e.abstract = abstractness == "abstract";
        } else if (kind == "attribute") {
            std::string name, type;
            words >> name >> type;
            auto t = attributeTypeFromName(type);
            // An attribute line must come after its entity's line; one that names an entity not
            // yet seen marks the whole record as damaged.
            if (!isValidIdentifier(name) || !t || !out.entities.count(entity)) return bad();
            out.entities[entity].attributes[name] = *t;
        } else if (kind == "index") {
            std::string uniqueness, col;
            words >> uniqueness;
            IndexDescription ix;
            // Any word other than "unique" gives a plain index, and that word is consumed either
            // way.
            ix.unique = uniqueness == "unique";
            while (words >> col) {
                if (col != kEntityKindIndexColumn && !isValidIdentifier(col)) return bad();
                ix.attributes.push_back(col);
            }
            // An index line needs at least one column after the uniqueness word.
            if (ix.attributes.empty() || !out.entities.count(entity)) return bad();
            // For entity Note with a unique index on title, the stored name is
            // idx_Note_title_unique.
            out.entities[entity].indexNames.push_back(indexName(entity, ix));
        } else {
            return bad();
        }
    }
    return out;
}

// Returns an error, an empty optional when there is no row or the value is not text, or the text
// itself.
fnd::Result<std::optional<std::string>> readMetadata(Database& db, const char* key) {
    auto v = db.queryValue("SELECT value FROM \"_store_metadata\" WHERE key = ?", {SqlValue(key)});
    if (!v) return fnd::fail(v.error());
    if (!*v || !(*v)->text()) return std::optional<std::string>();
    return std::optional<std::string>(*(*v)->text());
}

// Stops at the first failing write and returns its status; the calls run inside the caller's
// transaction.
fnd::Status writeMetadata(Database& db, const Model& model) {
    auto put = [&](const char* key, const std::string& value) {
        return db.execute("INSERT OR REPLACE INTO \"_store_metadata\" (key, value) VALUES (?, ?)",
                          {SqlValue(key), SqlValue(value)});
    };
    if (auto st = put("modelName", model.name()); !st) return st;
    if (auto st = put("modelVersion", std::to_string(model.version())); !st) return st;
    return put("modelSchema", model.schemaText());
}

// Row numbers are never reused (AUTOINCREMENT), so the row number of a deleted object cannot come
// back as another object's.
fnd::Status createTable(Database& db, const Model& model, const EntityDescription& root) {
    // For root Note with one Text attribute title, this gives columns _id (INTEGER PRIMARY KEY
    // AUTOINCREMENT), _entity (TEXT NOT NULL) and title TEXT.
    std::string sql = "CREATE TABLE " + quoteIdentifier(root.name()) + " (" + quoteIdentifier(kRowIdColumn) +
                      " INTEGER PRIMARY KEY AUTOINCREMENT, " + quoteIdentifier(kEntityColumn) +
                      " TEXT NOT NULL";
    // Every entity of the hierarchy shares this table, so the columns carry no NOT NULL and rows
    // of other kinds leave them NULL.
    for (const auto* a : model.hierarchyAttributes(root)) {
        sql += ", " + quoteIdentifier(a->name) + " " + columnType(a->type);
    }
    sql += ")";
    return db.exec(sql);
}

// Each index goes on the root's table, because the whole hierarchy is one table. IF NOT EXISTS
// lets migrate call this over indexes that are already there.
fnd::Status createIndexes(Database& db, const Model& model) {
    for (const auto& e : model.entities()) {
        for (const auto& ix : e->indexes()) {
            std::string sql = std::string(ix.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") +
                              " IF NOT EXISTS " + quoteIdentifier(indexName(e->name(), ix)) + " ON " +
                              quoteIdentifier(e->root().name()) + " (";
            for (std::size_t i = 0; i < ix.attributes.size(); ++i) {
                if (i) sql += ", ";
                sql += quoteIdentifier(ix.attributes[i]);
            }
            sql += ")";
            if (auto st = db.exec(sql); !st) return st;
        }
    }
    return {};
}

// Fills a new attribute's default into the rows that already exist, as the object store would have
// given it to them on insert.
fnd::Status fillDefault(Database& db, const EntityDescription& entity, const AttributeDescription& a) {
    // With a null default there is nothing to write, and the new column stays NULL.
    if (a.defaultValue.isNull()) return {};
    SqlValue value;
    // Dates are written as seconds since 1970, which fits the REAL column that columnType gives
    // them.
    const auto& v = a.defaultValue.v;
    if (auto s = std::get_if<std::string>(&v))
        value = SqlValue(*s);
    else if (auto i = std::get_if<std::int64_t>(&v))
        value = SqlValue(static_cast<long long>(*i));
    else if (auto d = std::get_if<double>(&v))
        value = SqlValue(*d);
    else if (auto b = std::get_if<bool>(&v))
        value = SqlValue(*b);
    else if (auto t = std::get_if<fnd::Date>(&v))
        value = SqlValue(t->secondsSince1970);
    else if (auto data = std::get_if<fnd::Data>(&v))
        value = SqlValue(*data);
    std::string sql = "UPDATE " + quoteIdentifier(entity.root().name()) + " SET " + quoteIdentifier(a.name) +
                      " = ? WHERE " + quoteIdentifier(kEntityColumn) + " IN (";
    // Only rows of this entity's concrete kinds are filled. For two kinds the SQL ends "IN (?,
    // ?)": the default binds at 1 and the kind names at 2 and 3.
    const auto& kinds = entity.concreteKinds();
    // With no concrete kind no row can match, so the statement is never prepared.
    if (kinds.empty()) return {};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        sql += i ? ", ?" : "?";
    sql += ")";
    auto stmt = db.prepare(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = stmt->bind(1, value); !st) return st;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (auto st = stmt->bind(static_cast<int>(i + 2), SqlValue(kinds[i]->name())); !st) return st;
    }
    return stmt->run();
}

// Tables come before indexes, and the metadata is written last.
fnd::Status createAll(Database& db, const Model& model) {
    for (const auto* root : model.roots()) {
        if (auto st = createTable(db, model, *root); !st) return st;
    }
    if (auto st = createIndexes(db, model); !st) return st;
    return writeMetadata(db, model);
}

fnd::Status migrate(Database& db, const Model& model, const StoredSchema& stored) {
    // First refuse anything that is not purely additive, before touching the file.
    for (const auto& [name, old] : stored.entities) {
        const EntityDescription* e = model.entity(name);
        if (!e)
            return fnd::fail(
                schemaError(StoreError::InferredMappingFailed, "entity " + name + " was removed"));
        // "-" is how the stored text spells "no parent".
        std::string parent = e->parent() ? e->parent()->name() : "-";
        if (parent != old.parent) {
            return fnd::fail(
                schemaError(StoreError::InferredMappingFailed, "entity " + name + " changed its parent"));
        }
        // Only the change to abstract is refused; an abstract entity that becomes concrete passes.
        if (e->isAbstract() && !old.abstract) {
            return fnd::fail(
                schemaError(StoreError::InferredMappingFailed, "entity " + name + " became abstract"));
        }
        // Attributes that only the new model has pass this check and are added below; types must
        // match exactly.
        for (const auto& [attr, type] : old.attributes) {
            const AttributeDescription* a = e->attribute(attr);
            if (!a) {
                return fnd::fail(schemaError(StoreError::InferredMappingFailed,
                                             "attribute " + name + "." + attr + " was removed"));
            }
            if (a->type != type) {
                return fnd::fail(schemaError(StoreError::InferredMappingFailed,
                                             "attribute " + name + "." + attr + " changed its type"));
            }
        }
    }
    // Then add: whole new hierarchies as tables, new attributes as columns.
    for (const auto* root : model.roots()) {
        // A root missing from the stored schema is a new hierarchy, and createTable makes all its
        // columns at once.
        if (!stored.entities.count(root->name())) {
            if (auto st = createTable(db, model, *root); !st) return st;
        }
    }
    for (const auto& e : model.entities()) {
        const EntityDescription& root = e->root();
        if (!stored.entities.count(root.name())) continue; // created whole above
        auto it = stored.entities.find(e->name());
        // Own attributes only: inherited ones belong to the entity above and are handled there.
        std::size_t inherited = e->parent() ? e->parent()->attributes().size() : 0;
        for (std::size_t i = inherited; i < e->attributes().size(); ++i) {
            const auto& a = e->attributes()[i];
            // The iterator is end() for a new entity inside an existing hierarchy; then every own
            // attribute gets a column.
            if (it != stored.entities.end() && it->second.attributes.count(a.name)) continue;
            std::string sql = "ALTER TABLE " + quoteIdentifier(root.name()) + " ADD COLUMN " +
                              quoteIdentifier(a.name) + " " + columnType(a.type);
            if (auto st = db.exec(sql); !st) return st;
            // ADD COLUMN leaves existing rows NULL, so fillDefault then gives this entity's rows
            // the default.
            if (auto st = fillDefault(db, *e, a); !st) return st;
        }
    }
    // Indexes that the new model no longer has go; new ones come.
    std::set<std::string> wanted;
    // Because names encode the columns and uniqueness, a changed index gets a new name: the old
    // one is dropped and the new one created.
    for (const auto& e : model.entities()) {
        for (const auto& ix : e->indexes())
            wanted.insert(indexName(e->name(), ix));
    }
    for (const auto& [name, old] : stored.entities) {
        for (const auto& ix : old.indexNames) {
            if (wanted.count(ix)) continue;
            if (auto st = db.exec("DROP INDEX IF EXISTS " + quoteIdentifier(ix)); !st) return st;
        }
    }
    if (auto st = createIndexes(db, model); !st) return st;
    return writeMetadata(db, model);
}

} // namespace

// Booleans are stored as INTEGER and dates as REAL seconds. The return after the switch covers
// values outside the enumerators.
std::string columnType(AttributeType type) {
    switch (type) {
    case AttributeType::Text:
        return "TEXT";
    case AttributeType::Integer:
    case AttributeType::Boolean:
        return "INTEGER";
    case AttributeType::Real:
    case AttributeType::Date:
        return "REAL";
    case AttributeType::Data:
        return "BLOB";
    }
    return "BLOB";
}

// Entity Note with columns title and _entity, unique, gives idx_Note_title__entity_unique.
std::string indexName(std::string_view entityName, const IndexDescription& index) {
    std::string name = "idx_" + std::string(entityName);
    for (const auto& c : index.attributes)
        name += "_" + c;
    if (index.unique) name += "_unique";
    return name;
}

namespace {

// One pass over the file. Reading only (`write` false), it takes no write lock and answers whether
// the file already fits the model (true) or needs writing (false); writing, it does what is needed
// under a write lock and answers true. Errors are the same either way.
fnd::Result<bool> preparePass(Database& db, const Model& model, bool allowMigration, bool write) {
    // Deferred takes no write lock until something writes; Immediate takes it when the transaction
    // begins.
    auto tx = Transaction::begin(db, write ? Transaction::Kind::Immediate : Transaction::Kind::Deferred);
    if (!tx) return fnd::fail(tx.error());
    // Turns the final commit or rollback status into true, or into its error.
    auto done = [&](fnd::Status st) -> fnd::Result<bool> {
        if (!st) return fnd::fail(st.error());
        return true;
    };

    auto hasMeta = db.hasTable(kMetadataTable);
    if (!hasMeta) return fnd::fail(hasMeta.error());
    if (!*hasMeta) {
        // A file with any table but no metadata table belongs to something else; a file with no
        // tables is treated as new.
        auto tables = db.queryValue("SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
        if (!tables) return fnd::fail(tables.error());
        if (*tables && (*tables)->integer() && *(*tables)->integer() > 0) {
            return fnd::fail(schemaError(StoreError::IncompatibleSchema, "the file is not an object store"));
        }
        // In the read pass, a new file only answers "needs writing".
        if (!write) return false;
        if (auto st = db.exec("CREATE TABLE \"_store_metadata\" (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
            !st) {
            return fnd::fail(st.error());
        }
        if (auto st = createAll(db, model); !st) return fnd::fail(st.error());
        return done(tx->commit());
    }

    auto name = readMetadata(db, "modelName");
    if (!name) return fnd::fail(name.error());
    // A missing name counts as another model.
    if (!*name || **name != model.name()) {
        return fnd::fail(schemaError(StoreError::IncompatibleSchema, "the file is a store of another model"));
    }
    auto versionText = readMetadata(db, "modelVersion");
    if (!versionText) return fnd::fail(versionText.error());
    int storedVersion = 0;
    if (*versionText) {
        const std::string& s = **versionText;
        // Text such as "7" gives 7; text that does not start with a number leaves storedVersion at
        // 0.
        std::from_chars(s.data(), s.data() + s.size(), storedVersion);
    }
    // A newer stored version is refused even when the schema text is the same.
    if (storedVersion > model.version()) {
        return fnd::fail(
            schemaError(StoreError::IncompatibleVersion, "the file was written by a newer model version (" +
                                                             std::to_string(storedVersion) + ")"));
    }
    auto schemaText = readMetadata(db, "modelSchema");
    if (!schemaText) return fnd::fail(schemaText.error());
    if (!*schemaText)
        return fnd::fail(schemaError(StoreError::IncompatibleSchema, "the store's model record is missing"));
    // With identical text only the version can differ: stored 3 with model 4 rewrites the metadata
    // and nothing else.
    if (**schemaText == model.schemaText()) {
        if (storedVersion != model.version()) {
            if (!write) return false;
            if (auto st = writeMetadata(db, model); !st) return fnd::fail(st.error());
            return done(tx->commit());
        }
        // Ends the transaction without writing anything; the pass still answers true.
        return done(tx->rollback()); // nothing to write
    }
    if (!allowMigration) {
        return fnd::fail(
            schemaError(StoreError::IncompatibleVersion, "the model changed and migration is off"));
    }
    // The text is parsed in the read pass too, so a damaged record fails before the write lock is
    // taken.
    auto stored = parseSchema(**schemaText);
    if (!stored) return fnd::fail(stored.error());
    if (!write) return false;
    if (auto st = migrate(db, model, *stored); !st) {
        // A refused or failed step leaves the file as it was (the transaction rolls back).
        if (st.error().domain == kStoreErrorDomain) return fnd::fail(st.error());
        return fnd::fail(
            schemaError(StoreError::MigrationFailed, "migration failed: " + st.error().describe()));
    }
    return done(tx->commit());
}

} // namespace

fnd::Status prepare(Database& db, const Model& model, bool allowMigration) {
    // Look first under a read lock: a store that fits (every launch but the first after an
    // upgrade) opens even while another process is writing to it.
    auto fits = preparePass(db, model, allowMigration, false);
    if (!fits) return fnd::fail(fits.error());
    // true here means the file already fits, so no write lock is ever taken.
    if (*fits) return {};
    // Something must be written: take the write lock and look again, since another process may
    // have done it meanwhile.
    auto done = preparePass(db, model, allowMigration, true);
    // The second pass either answers true or fails, so only the error matters here.
    if (!done) return fnd::fail(done.error());
    return {};
}

} // namespace store::schema
