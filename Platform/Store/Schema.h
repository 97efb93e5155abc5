// How a model lies in an SQLite file, and the lightweight migration between model versions.
// Internal to the object store; used by Context while it opens a file.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Store/Model.h"
#include "Platform/Store/SQLite.h"

#include <string>
#include <string_view>

namespace store::schema {

// Every entity hierarchy is one table named after its top entity, with the row number "_id", the
// concrete entity's name "_entity" and one column per attribute of the hierarchy.
inline constexpr const char* kRowIdColumn = "_id";
inline constexpr const char* kEntityColumn = "_entity";
// Model name, version and schema text of the file; keys and values, no names from outside.
inline constexpr const char* kMetadataTable = "_store_metadata";

std::string columnType(AttributeType type);
std::string indexName(std::string_view entityName, const IndexDescription& index);

// Creates the tables of a new file, or checks and migrates an existing one, in one transaction.
fnd::Status prepare(Database& db, const Model& model, bool allowMigration);

} // namespace store::schema
