// The store's tables, created and moved forward by numbered migrations. Each
// migration runs in one transaction and records its number in
// `schema_version`; the newest number there is the schema's version.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <string>

enum class SqlDialect { SQLite, PostgreSQL };

// The version this program's newest migration makes.
int LatestSchemaVersion();

// Moves the schema of the open database forward, one migration at a time,
// to `upTo` (0: the newest) and leaves its version in `version`. Stations
// starting at once take turns: SQLite by an immediate transaction,
// PostgreSQL by a transaction-level advisory lock. False with the reason when
// a migration fails (it leaves nothing behind) or the schema is newer than
// this program knows.
bool MigrateSchema(QSqlDatabase& db, SqlDialect dialect, int upTo, int& version, std::string& reason);

// One statement with its values bound in order ('?'); false with the
// database's reason. `query` keeps the rows of a SELECT or a RETURNING.
bool ExecSql(QSqlQuery& query, const QString& sql, const QVariantList& values, std::string& reason);
