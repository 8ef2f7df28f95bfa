#include "store/StoreSchema.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace {

// Any station's migrations serialize on this advisory lock ("KESTRIN" in
// letters of the phone keypad), so that two never create the same table.
constexpr qint64 MigrationLock = 5378746;

// The columns of a run record, shared by `records` and `queue`.
QString RecordColumns() {
  return "time TEXT NOT NULL, station TEXT NOT NULL, line TEXT NOT NULL, address INTEGER NOT NULL, "
         "programmer_type TEXT NOT NULL, firmware TEXT NOT NULL, slot INTEGER NOT NULL, image TEXT NOT NULL, "
         "device_type TEXT NOT NULL, checksum TEXT NOT NULL, operation TEXT NOT NULL, port INTEGER NOT NULL, "
         "result TEXT NOT NULL, code INTEGER NOT NULL, serial TEXT NOT NULL, duration_ms BIGINT NOT NULL, "
         "error_title TEXT NOT NULL, error_text TEXT NOT NULL";
}

QString AutoId(SqlDialect dialect, const char* name) {
  return dialect == SqlDialect::SQLite ? QString(name) + " INTEGER PRIMARY KEY AUTOINCREMENT"
                                       : QString(name) + " BIGSERIAL PRIMARY KEY";
}

// Migration n's statements. A migration, once released, never changes: a
// database made by an older program moves forward through the same steps.
std::vector<QString> Migration(int number, SqlDialect dialect) {
  switch (number) {
    case 1:   // the run log's records; serial_number is a program record's serial as a number
      return {"CREATE TABLE records (" + AutoId(dialect, "id") + ", " + RecordColumns() + ", serial_number BIGINT)",
              "CREATE INDEX records_serial_number ON records (serial_number)",
              "CREATE INDEX records_time ON records (time)"};
    case 2:   // serial pools and the blocks reserved from them
      return {"CREATE TABLE pools (name TEXT PRIMARY KEY, next BIGINT NOT NULL, size_bytes INTEGER NOT NULL, "
              "note TEXT NOT NULL)",
              "CREATE TABLE blocks (" + AutoId(dialect, "id") +
                  ", pool TEXT NOT NULL REFERENCES pools (name), first BIGINT NOT NULL, count BIGINT NOT NULL, "
                  "void_from BIGINT, station TEXT NOT NULL, line TEXT NOT NULL, address INTEGER NOT NULL, "
                  "slot INTEGER NOT NULL, image TEXT NOT NULL, checksum TEXT NOT NULL, time TEXT NOT NULL)",
              "CREATE INDEX blocks_first ON blocks (first)",
              "CREATE INDEX blocks_slot ON blocks (station, line, address, slot)"};
    case 3:   // a record's own id, so that one sent again after a lost answer is stored once;
              // the queue of records waiting for the server (used in the local file only)
      return {"ALTER TABLE records ADD COLUMN uid TEXT",
              "UPDATE records SET uid = 'v1-' || id",
              "CREATE UNIQUE INDEX records_uid ON records (uid)",
              "CREATE TABLE queue (" + AutoId(dialect, "seq") + ", uid TEXT NOT NULL, " + RecordColumns() + ")"};
    case 4:   // who ran each record and the released job it ran under
      return {"ALTER TABLE records ADD COLUMN user_name TEXT NOT NULL DEFAULT ''",
              "ALTER TABLE records ADD COLUMN job TEXT NOT NULL DEFAULT ''",
              "ALTER TABLE queue ADD COLUMN user_name TEXT NOT NULL DEFAULT ''",
              "ALTER TABLE queue ADD COLUMN job TEXT NOT NULL DEFAULT ''"};
    default: return {};
  }
}

constexpr int Latest = 4;

bool Exec(QSqlDatabase& db, const QString& sql, std::string& reason) {
  QSqlQuery query(db);
  return ExecSql(query, sql, {}, reason);
}

void Rollback(QSqlDatabase& db) {
  QSqlQuery query(db);
  query.exec("ROLLBACK");
}

// One step: the version as found, and one migration when it is older than `target`.
bool Step(QSqlDatabase& db, SqlDialect dialect, int target, int& version, bool& done, std::string& reason) {
  if (!Exec(db, dialect == SqlDialect::SQLite ? "BEGIN IMMEDIATE" : "BEGIN", reason)) return false;
  QSqlQuery query(db);
  // The server's notice that schema_version exists already is no news.
  bool ok = (dialect == SqlDialect::SQLite ||
             (ExecSql(query, "SELECT pg_advisory_xact_lock(?)", {MigrationLock}, reason) &&
              Exec(db, "SET LOCAL client_min_messages = warning", reason))) &&
            Exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
                 reason) &&
            ExecSql(query, "SELECT MAX(version) FROM schema_version", {}, reason);
  if (ok) {
    version = query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
    query.finish();
    if (version > Latest) {
      reason = "the schema is version " + std::to_string(version) + ", newer than this program knows (" +
               std::to_string(Latest) + "); update Kestrin";
      ok = false;
    }
  }
  if (ok && version >= target) {
    done = true;
    if (Exec(db, "COMMIT", reason)) return true;
    Rollback(db);
    return false;
  }
  if (ok) {
    for (const QString& sql : Migration(version + 1, dialect)) {
      if (!Exec(db, sql, reason)) {
        reason = "migration " + std::to_string(version + 1) + ": " + reason;
        ok = false;
        break;
      }
    }
  }
  ok = ok && ExecSql(query, "INSERT INTO schema_version (version, applied) VALUES (?, ?)",
                     {version + 1, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}, reason) &&
       Exec(db, "COMMIT", reason);
  if (!ok) {
    Rollback(db);
    return false;
  }
  ++version;
  return true;
}

}  // namespace

int LatestSchemaVersion() { return Latest; }

bool ExecSql(QSqlQuery& query, const QString& sql, const QVariantList& values, std::string& reason) {
  bool ok = values.isEmpty() ? query.exec(sql) : query.prepare(sql);
  if (ok && !values.isEmpty()) {
    for (const QVariant& value : values) query.addBindValue(value);
    ok = query.exec();
  }
  if (!ok) {
    const QSqlError error = query.lastError();
    reason = error.databaseText().isEmpty() ? error.text().toStdString() : error.databaseText().toStdString();
    if (reason.empty()) reason = "the database gave no reason";
  }
  return ok;
}

bool MigrateSchema(QSqlDatabase& db, SqlDialect dialect, int upTo, int& version, std::string& reason) {
  const int target = upTo <= 0 || upTo > Latest ? Latest : upTo;
  version = 0;
  for (bool done = false; !done;) {
    if (!Step(db, dialect, target, version, done, reason)) return false;
  }
  return true;
}
