#include "store/SqlStore.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace {

std::atomic<int> ConnectionCount{0};

// The record columns in the order RecordValues binds them and ReadRecord reads them.
const char* const RecordFields =
    "time, station, line, address, programmer_type, firmware, slot, image, device_type, checksum, operation, port, "
    "result, code, serial, duration_ms, error_title, error_text, user_name, job";
constexpr int RecordFieldCount = 20;

const char* const BlockFields = "id, pool, first, count, void_from, station, line, address, slot, image, checksum, time";

// Never a null QString (the drivers would store NULL), and no NUL character,
// which PostgreSQL's text cannot hold.
QVariant Text(const std::string& text) {
  QString value = QString::fromStdString(text);
  if (value.isNull()) value = QLatin1String("");
  value.replace(QChar(0), QChar(0xFFFD));
  return value;
}

std::string TextOf(const QVariant& value) { return value.toString().toStdString(); }

// Two connections turning a new file to WAL at once both hold a read lock and
// want the write lock; SQLite refuses one of them at once instead of waiting.
// That one tries again while the other finishes.
bool UseWriteAheadLog(QSqlDatabase& db, std::string& reason) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    QSqlQuery query(db);
    if (ExecSql(query, "PRAGMA journal_mode=WAL", {}, reason)) return true;
    const int code = query.lastError().nativeErrorCode().toInt() & 0xFF;
    const bool busy = code == 5 || code == 6;   // SQLITE_BUSY, SQLITE_LOCKED (or their extended forms)
    if (!busy || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

QVariant NullNumber() { return QVariant(QMetaType::fromType<qlonglong>()); }

QVariant Number(uint64_t value) { return static_cast<qlonglong>(value); }

// A program record's serial as a number, when it is a decimal one.
QVariant SerialNumberOf(const RunRecord& record) {
  if (record.operation != "program" || record.serial.empty() || record.serial.size() > 18) return NullNumber();
  qlonglong value = 0;
  for (char c : record.serial) {
    if (c < '0' || c > '9') return NullNumber();
    value = value * 10 + (c - '0');
  }
  return value;
}

QVariantList RecordValues(const RunRecord& r) {
  return {Text(r.time),     Text(r.station),  Text(r.line),       r.address,         Text(r.programmerType),
          Text(r.firmware), r.slot,           Text(r.image),      Text(r.deviceType), Text(r.checksum),
          Text(r.operation), r.port,          Text(r.result),     r.code,            Text(r.serial),
          static_cast<qlonglong>(r.durationMs), Text(r.errorTitle), Text(r.errorText), Text(r.user),
          Text(r.job)};
}

RunRecord ReadRecord(const QSqlQuery& q, int at) {
  RunRecord r;
  r.time = TextOf(q.value(at + 0));
  r.station = TextOf(q.value(at + 1));
  r.line = TextOf(q.value(at + 2));
  r.address = q.value(at + 3).toInt();
  r.programmerType = TextOf(q.value(at + 4));
  r.firmware = TextOf(q.value(at + 5));
  r.slot = q.value(at + 6).toInt();
  r.image = TextOf(q.value(at + 7));
  r.deviceType = TextOf(q.value(at + 8));
  r.checksum = TextOf(q.value(at + 9));
  r.operation = TextOf(q.value(at + 10));
  r.port = q.value(at + 11).toInt();
  r.result = TextOf(q.value(at + 12));
  r.code = q.value(at + 13).toInt();
  r.serial = TextOf(q.value(at + 14));
  r.durationMs = q.value(at + 15).toLongLong();
  r.errorTitle = TextOf(q.value(at + 16));
  r.errorText = TextOf(q.value(at + 17));
  r.user = TextOf(q.value(at + 18));
  r.job = TextOf(q.value(at + 19));
  return r;
}

SerialBlock ReadBlock(const QSqlQuery& q) {
  SerialBlock b;
  b.id = q.value(0).toLongLong();
  b.pool = TextOf(q.value(1));
  b.first = static_cast<uint64_t>(q.value(2).toLongLong());
  b.count = static_cast<uint64_t>(q.value(3).toLongLong());
  if (!q.value(4).isNull()) b.voidFrom = static_cast<uint64_t>(q.value(4).toLongLong());
  b.holder.station = TextOf(q.value(5));
  b.holder.line = TextOf(q.value(6));
  b.holder.address = q.value(7).toInt();
  b.holder.slot = q.value(8).toInt();
  b.holder.image = TextOf(q.value(9));
  b.holder.checksum = TextOf(q.value(10));
  b.time = TextOf(q.value(11));
  return b;
}

QString NowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// The first number past a pool of `sizeBytes` bytes: 256^sizeBytes.
uint64_t PoolLimit(int sizeBytes) { return uint64_t{1} << (8 * sizeBytes); }
const char* const PoolLimitSql =
    "(CASE size_bytes WHEN 2 THEN 65536 WHEN 4 THEN 4294967296 ELSE 281474976710656 END)";

// 1 to 64 printable characters: the name is shown and typed, never part of SQL.
bool ValidPoolName(const std::string& name, std::string& reason) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  bool printable = text.toUtf8() == QByteArray(name.data(), static_cast<qsizetype>(name.size()));
  const std::u32string points = text.toStdU32String();
  for (char32_t c : points) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) printable = false;
  }
  if (points.empty() || points.size() > 64 || !printable) {
    reason = "a pool name is 1 to 64 printable characters";
    return false;
  }
  return true;
}

// A date "2026-12-01" or a UTC time "2026-12-01T08:00:00Z" (a space for the T is taken).
bool ValidSince(std::string& since, std::string& reason) {
  if (since.empty()) return true;
  bool ok = since.size() >= 10 && since.size() <= 40 && since[4] == '-' && since[7] == '-';
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) ok = ok && i < since.size() && since[i] >= '0' && since[i] <= '9';
  if (ok && since.size() > 10) {
    if (since[10] == ' ') since[10] = 'T';
    ok = since[10] == 'T';
  }
  if (!ok) {
    reason = "\"" + since.substr(0, 40) + "\" is not a date (2026-12-01) or a UTC time (2026-12-01T08:00:00Z)";
    return false;
  }
  return true;
}

// An open transaction, rolled back unless committed.
class Transaction {
 public:
  Transaction(QSqlDatabase& db, SqlDialect dialect) : db_(db), dialect_(dialect) {}
  ~Transaction() {
    if (open_ && db_.isOpen()) {   // a broken connection has ended it already
      QSqlQuery query(db_);
      query.exec("ROLLBACK");
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // SQLite takes the write lock at once, so that two writers never deadlock.
  bool Begin(QSqlError& error) {
    QSqlQuery query(db_);
    open_ = query.exec(dialect_ == SqlDialect::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!open_) error = query.lastError();
    return open_;
  }
  bool Commit(QSqlError& error) {
    QSqlQuery query(db_);
    if (!query.exec("COMMIT")) {
      error = query.lastError();
      return false;
    }
    open_ = false;
    return true;
  }

 private:
  QSqlDatabase& db_;
  SqlDialect dialect_;
  bool open_ = false;
};

// Runs a statement; false with the error in `error`.
bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error) {
  std::string ignored;
  if (ExecSql(query, sql, values, ignored)) return true;
  error = query.lastError();
  return false;
}

std::string ErrorText(const QSqlError& error) {
  std::string text = error.databaseText().trimmed().toStdString();
  if (text.empty()) text = error.text().trimmed().toStdString();
  if (text.empty()) text = "the database gave no reason";
  return text;
}

}  // namespace

SqlStore::~SqlStore() {
  serverInsert_.reset();
  localInsert_.reset();
  const QString local = local_.connectionName(), server = server_.connectionName();
  local_.close();
  server_.close();
  local_ = QSqlDatabase();
  server_ = QSqlDatabase();
  if (!local.isEmpty()) QSqlDatabase::removeDatabase(local);
  if (!server.isEmpty()) QSqlDatabase::removeDatabase(server);
}

bool SqlStore::OpenLocalFile(const std::string& path, std::string& reason) {
  localPath_ = path;
  name_ = QString("kestrin-store-%1").arg(++ConnectionCount);
  if (path.empty()) {
    reason = "no file is named for the local store";
    return false;
  }
  local_ = QSqlDatabase::addDatabase("QSQLITE", name_ + "-local");
  if (!local_.isValid()) {
    reason = "SQLite " + path + ": Qt's SQLite driver is not installed (libqt6sql6-sqlite)";
    return false;
  }
  local_.setDatabaseName(QString::fromStdString(path));
  // Stations and processes sharing the file wait for each other's writes.
  local_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
  std::string why;
  if (!local_.open()) {
    why = ErrorText(local_.lastError());
  } else if (!UseWriteAheadLog(local_, why)) {
  } else if (!MigrateSchema(local_, SqlDialect::SQLite, 0, version_, why)) {
  } else {
    return true;
  }
  reason = "SQLite " + path + ": " + why;
  return false;
}

std::unique_ptr<SqlStore> SqlStore::OpenLocal(const std::string& path, std::string& reason) {
  std::unique_ptr<SqlStore> store(new SqlStore);
  if (!store->OpenLocalFile(path, reason)) return nullptr;
  return store;
}

std::unique_ptr<SqlStore> SqlStore::OpenServer(const ServerUrl& server, const std::string& localPath,
                                               std::string& reason) {
  std::unique_ptr<SqlStore> store(new SqlStore);
  if (!store->OpenLocalFile(localPath, reason)) {
    reason = "the queue for the server: " + reason;
    return nullptr;
  }
  store->version_ = 0;
  store->url_ = server;
  store->server_ = QSqlDatabase::addDatabase("QPSQL", store->name_ + "-server");
  if (!store->server_.isValid()) {
    reason = "Qt's PostgreSQL driver is not installed (libqt6sql6-psql)";
    return nullptr;
  }
  store->server_.setHostName(QString::fromStdString(server.host));
  if (server.port != 0) store->server_.setPort(server.port);
  store->server_.setDatabaseName(QString::fromStdString(server.database));
  store->server_.setUserName(QString::fromStdString(server.user));
  store->server_.setConnectOptions(QString::fromStdString(server.ConnectOptions()));
  std::string why;
  if (store->Reach(why)) return store;
  // A server that answered with a refusal is set up wrong: queueing would
  // only hide that. One that did not answer may be down for a while.
  const bool answered = why.find("FATAL") != std::string::npos && why.find("starting up") == std::string::npos &&
                        why.find("shutting down") == std::string::npos && why.find("too many") == std::string::npos;
  if (answered || why.find("newer than this program") != std::string::npos) {
    reason = why;
    return nullptr;
  }
  return store;
}

std::string SqlStore::Description() const {
  return server_.isValid() ? "PostgreSQL " + url_.Description() : "SQLite " + localPath_;
}

bool SqlStore::ServerLost(const QSqlError& error) const {
  if (!server_.isValid()) return false;
  const QString state = error.nativeErrorCode();
  return error.type() == QSqlError::ConnectionError || state.isEmpty() || state.startsWith("08") ||
         state.startsWith("57P");
}

void SqlStore::Failed(const QSqlError& error, std::string& reason) {
  reason = Description() + ": " + ErrorText(error);
  if (ServerLost(error)) serverReady_ = false;   // closed by the next Reach, when no query holds it
}

bool SqlStore::OnServer(const std::function<bool(std::string&)>& attempt, std::string& reason) {
  if (!Reach(reason)) return false;
  if (attempt(reason)) return true;
  // A connection found broken (the server restarted) is made again, once.
  std::string again;
  if (!server_.isValid() || serverReady_ || !Reach(again)) return false;
  return attempt(reason);
}

bool SqlStore::Reach(std::string& reason) {
  if (!server_.isValid() || serverReady_) return true;
  serverInsert_.reset();
  server_.close();
  if (!server_.open()) {
    reason = Description() + " does not answer: " + ErrorText(server_.lastError());
    server_.close();
    retryAt_ = std::chrono::steady_clock::now() + RetryInterval;
    return false;
  }
  std::string why;
  if (!MigrateSchema(server_, SqlDialect::PostgreSQL, 0, version_, why)) {
    reason = Description() + ": " + why;
    server_.close();
    return false;
  }
  serverReady_ = true;
  return true;
}

bool SqlStore::InsertRecord(QSqlDatabase& db, const RunRecord& record, const QString& uid, std::string& reason) {
  // One statement is one transaction; it stays prepared on its connection,
  // since a line of stations sends many and each round trip counts.
  std::unique_ptr<QSqlQuery>& insert = &db == &server_ ? serverInsert_ : localInsert_;
  QSqlError error;
  if (!insert) {
    insert = std::make_unique<QSqlQuery>(db);
    // A record sent again after its answer was lost is already there: the uid keeps it once.
    if (!insert->prepare(
            QString("INSERT INTO records (uid, %1, serial_number) VALUES (?, %2?, ?) ON CONFLICT (uid) DO NOTHING")
                .arg(RecordFields, QString("?, ").repeated(RecordFieldCount - 1)))) {
      error = insert->lastError();
      insert.reset();
      Failed(error, reason);
      return false;
    }
  }
  QVariantList values{uid};
  values += RecordValues(record);
  values += SerialNumberOf(record);
  for (int i = 0; i < values.size(); ++i) insert->bindValue(i, values[i]);
  if (insert->exec()) return true;
  error = insert->lastError();
  insert.reset();
  Failed(error, reason);
  return false;
}

bool SqlStore::Enqueue(const RunRecord& record, const QString& uid, std::string& reason) {
  QVariantList values{uid};
  values += RecordValues(record);
  QSqlError error;
  Transaction transaction(local_, SqlDialect::SQLite);
  QSqlQuery query(local_);
  if (transaction.Begin(error) &&
      Run(query,
          QString("INSERT INTO queue (uid, %1) VALUES (?, %2?)")
              .arg(RecordFields, QString("?, ").repeated(RecordFieldCount - 1)),
          values, error) &&
      transaction.Commit(error))
    return true;
  reason = "SQLite " + localPath_ + " (the queue): " + ErrorText(error);
  return false;
}

bool SqlStore::AddRecords(const std::vector<RunRecord>& records, std::string& reason) {
  bool all = true;
  if (!server_.isValid()) {
    for (const RunRecord& record : records) {
      std::string why;
      if (!InsertRecord(local_, record, QUuid::createUuid().toString(QUuid::WithoutBraces), why)) {
        if (all) reason = why;
        all = false;
      }
    }
    return all;
  }
  // Waiting records go first, so that the server gets them in order.
  std::string why;
  bool reachable = (serverReady_ || std::chrono::steady_clock::now() >= retryAt_) && Reach(why) &&
                   (WaitingRecords() == 0 || SendQueue(why));
  for (const RunRecord& record : records) {
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (reachable && InsertRecord(server_, record, uid, why)) continue;
    // From the first one the server did not take, the rest wait behind it.
    reachable = false;
    if (!Enqueue(record, uid, why)) {
      if (all) reason = why;
      all = false;
    }
  }
  return all;
}

size_t SqlStore::WaitingRecords() {
  if (!server_.isValid()) return 0;
  QSqlQuery query(local_);
  std::string ignored;
  if (!ExecSql(query, "SELECT COUNT(*) FROM queue", {}, ignored) || !query.next()) return 0;
  return static_cast<size_t>(query.value(0).toLongLong());
}

bool SqlStore::SendQueue(std::string& reason) {
  for (;;) {
    struct Waiting {
      qlonglong seq;
      QString uid;
      RunRecord record;
    };
    std::vector<Waiting> batch;
    {
      QSqlQuery query(local_);
      std::string why;
      if (!ExecSql(query, QString("SELECT seq, uid, %1 FROM queue ORDER BY seq LIMIT 100").arg(RecordFields), {},
                   why)) {
        reason = "SQLite " + localPath_ + " (the queue): " + why;
        return false;
      }
      while (query.next()) batch.push_back({query.value(0).toLongLong(), query.value(1).toString(), ReadRecord(query, 2)});
    }
    if (batch.empty()) return true;
    for (const Waiting& waiting : batch) {
      if (!InsertRecord(server_, waiting.record, waiting.uid, reason)) return false;
      QSqlQuery query(local_);
      std::string why;
      if (!ExecSql(query, "DELETE FROM queue WHERE seq = ?", {waiting.seq}, why)) {
        reason = "SQLite " + localPath_ + " (the queue): " + why;
        return false;
      }
    }
  }
}

bool SqlStore::SendWaiting(std::string& reason) {
  if (!server_.isValid()) return true;
  return OnServer([&](std::string& reason) { return SendQueue(reason); }, reason);
}

bool SqlStore::Records(const RecordFilter& filter, std::vector<RunRecord>& out, std::string& reason) {
  out.clear();
  std::string since = filter.since;
  if (!ValidSince(since, reason)) return false;
  return OnServer([&](std::string& reason) {
    out.clear();
    QString sql = QString("SELECT %1 FROM records WHERE time >= ?").arg(RecordFields);
    QVariantList values{Text(since)};
    if (filter.serial) {
      if (*filter.serial > static_cast<uint64_t>(std::numeric_limits<qlonglong>::max())) return true;
      sql += " AND serial_number = ?";
      values << Number(*filter.serial);
    }
    if (!filter.image.empty()) {
      sql += " AND image = ?";
      values << Text(filter.image);
    }
    if (!filter.station.empty()) {
      sql += " AND station = ?";
      values << Text(filter.station);
    }
    sql += " ORDER BY time DESC, id DESC";
    if (filter.limit > 0) {
      sql += " LIMIT ?";
      values << static_cast<qlonglong>(std::min<size_t>(filter.limit, std::numeric_limits<qlonglong>::max()));
    }
    QSqlQuery query(Main());
    query.setForwardOnly(true);
    QSqlError error;
    if (!Run(query, sql, values, error)) {
      Failed(error, reason);
      return false;
    }
    while (query.next()) out.push_back(ReadRecord(query, 0));
    return true;
  }, reason);
}

bool SqlStore::LookUpSerial(uint64_t serial, SerialAnswer& answer, std::string& reason) {
  answer = SerialAnswer();
  return OnServer([&](std::string& reason) {
    answer = SerialAnswer();
    if (serial > static_cast<uint64_t>(std::numeric_limits<qlonglong>::max())) return true;
    QSqlDatabase& db = Main();
    QSqlError error;
    QSqlQuery query(db);
    if (!Run(query,
             QString("SELECT %1 FROM records WHERE serial_number = ? AND operation = 'program' "
                     "ORDER BY time DESC, id DESC LIMIT 1")
                 .arg(RecordFields),
             {Number(serial)}, error)) {
      Failed(error, reason);
      return false;
    }
    if (query.next()) answer.record = ReadRecord(query, 0);
    query.finish();
    // The block that holds it: the writer's own first, then a live one, then the newest.
    const RunRecord none;
    const RunRecord& writer = answer.record ? *answer.record : none;
    if (!Run(query,
             QString("SELECT %1 FROM blocks WHERE first <= ? AND first + count > ? ORDER BY "
                     "CASE WHEN station = ? AND line = ? AND address = ? AND slot = ? THEN 0 ELSE 1 END, "
                     "CASE WHEN void_from IS NULL OR void_from > ? THEN 0 ELSE 1 END, id DESC LIMIT 1")
                 .arg(BlockFields),
             {Number(serial), Number(serial), Text(writer.station), Text(writer.line), writer.address, writer.slot,
              Number(serial)},
             error)) {
      Failed(error, reason);
      return false;
    }
    if (query.next()) answer.block = ReadBlock(query);
    if (answer.record) {
      answer.kind = SerialAnswer::Kind::Written;
    } else if (answer.block) {
      answer.kind = answer.block->voidFrom && serial >= *answer.block->voidFrom ? SerialAnswer::Kind::Void
                                                                                 : SerialAnswer::Kind::Reserved;
    }
    return true;
  }, reason);
}

bool SqlStore::Report(const std::string& since, YieldReport& report, std::string& reason) {
  report = YieldReport();
  std::string from = since;
  if (!ValidSince(from, reason)) return false;
  return OnServer([&](std::string& reason) {
    report = YieldReport();
    // A port passed when it ended Done (status 0); any other end is a failure.
    const QString where =
        " FROM records WHERE operation IN ('program', 'verify') AND port > 0 AND time >= ? ";
    const QString counts = ", SUM(CASE WHEN code = 0 THEN 1 ELSE 0 END), SUM(CASE WHEN code <> 0 THEN 1 ELSE 0 END)";
    struct Grouping {
      const char* key;
      std::vector<YieldRow>* rows;
    } groupings[] = {{"substr(time, 1, 10)", &report.byDay}, {"image", &report.byImage}, {"station", &report.byStation}};
    QSqlQuery query(Main());
    QSqlError error;
    for (const Grouping& g : groupings) {
      if (!Run(query, QString("SELECT %1").arg(g.key) + counts + where + "GROUP BY 1 ORDER BY 1", {Text(from)}, error)) {
        Failed(error, reason);
        return false;
      }
      while (query.next())
        g.rows->push_back({TextOf(query.value(0)), query.value(1).toLongLong(), query.value(2).toLongLong()});
      query.finish();
    }
    if (!Run(query, "SELECT result, code, COUNT(*)" + where + "AND code <> 0 GROUP BY result, code", {Text(from)},
             error)) {
      Failed(error, reason);
      return false;
    }
    // A record without a caption is counted by its code.
    while (query.next()) {
      std::string cause = TextOf(query.value(0));
      if (cause.empty()) cause = "code " + std::to_string(query.value(1).toInt());
      const int64_t count = query.value(2).toLongLong();
      auto same = std::find_if(report.failures.begin(), report.failures.end(),
                               [&](const FailureRow& row) { return row.cause == cause; });
      if (same != report.failures.end()) {
        same->count += count;
      } else {
        report.failures.push_back({cause, count});
      }
    }
    std::stable_sort(report.failures.begin(), report.failures.end(), [](const FailureRow& a, const FailureRow& b) {
      return a.count != b.count ? a.count > b.count : a.cause < b.cause;
    });
    return true;
  }, reason);
}

bool SqlStore::CreatePool(const SerialPoolRecord& pool, std::string& reason) {
  if (!ValidPoolName(pool.name, reason)) return false;
  if (pool.sizeBytes != 2 && pool.sizeBytes != 4 && pool.sizeBytes != 6) {
    reason = "a pool's numbers are 2, 4 or 6 bytes long, not " + std::to_string(pool.sizeBytes);
    return false;
  }
  if (pool.next >= PoolLimit(pool.sizeBytes)) {
    reason = "the first number " + std::to_string(pool.next) + " does not fit in " + std::to_string(pool.sizeBytes) +
             " bytes (the last is " + std::to_string(PoolLimit(pool.sizeBytes) - 1) + ")";
    return false;
  }
  if (pool.note.size() > 4096) {
    reason = "a pool's note is at most 4096 bytes";
    return false;
  }
  return OnServer([&](std::string& reason) {
    QSqlDatabase& db = Main();
    Transaction transaction(db, MainDialect());
    QSqlQuery query(db);
    QSqlError error;
    if (!transaction.Begin(error) ||
        !Run(query, "INSERT INTO pools (name, next, size_bytes, note) VALUES (?, ?, ?, ?) ON CONFLICT (name) DO NOTHING",
             {Text(pool.name), Number(pool.next), pool.sizeBytes, Text(pool.note)}, error)) {
      Failed(error, reason);
      return false;
    }
    if (query.numRowsAffected() != 1) {
      reason = "a serial pool named \"" + pool.name + "\" already exists";
      return false;
    }
    if (!transaction.Commit(error)) {
      Failed(error, reason);
      return false;
    }
    return true;
  }, reason);
}

bool SqlStore::Pools(std::vector<SerialPoolRecord>& out, std::string& reason) {
  out.clear();
  return OnServer([&](std::string& reason) {
    out.clear();
    QSqlQuery query(Main());
    QSqlError error;
    if (!Run(query, "SELECT name, next, size_bytes, note FROM pools ORDER BY name", {}, error)) {
      Failed(error, reason);
      return false;
    }
    while (query.next()) {
      SerialPoolRecord pool;
      pool.name = TextOf(query.value(0));
      pool.next = static_cast<uint64_t>(query.value(1).toLongLong());
      pool.sizeBytes = query.value(2).toInt();
      pool.note = TextOf(query.value(3));
      out.push_back(pool);
    }
    return true;
  }, reason);
}

bool SqlStore::ReserveBlock(const std::string& pool, uint64_t count, const BlockHolder& holder, SerialBlock& block,
                            std::string& reason) {
  block = SerialBlock();
  if (!ValidPoolName(pool, reason)) return false;
  if (count == 0 || count > PoolLimit(6)) {
    reason = "a block holds 1 to " + std::to_string(PoolLimit(6)) + " numbers, not " + std::to_string(count);
    return false;
  }
  return OnServer([&](std::string& reason) {
    block = SerialBlock();
    QSqlDatabase& db = Main();
    Transaction transaction(db, MainDialect());
    QSqlQuery query(db);
    QSqlError error;
    // One statement moves the pool on only when the block fits: a station
    // reserving at the same moment waits for the row and sees the new next.
    if (!transaction.Begin(error) ||
        !Run(query,
             QString("UPDATE pools SET next = next + ? WHERE name = ? AND next + ? <= %1 RETURNING next").arg(PoolLimitSql),
             {Number(count), Text(pool), Number(count)}, error)) {
      Failed(error, reason);
      return false;
    }
    const bool fits = query.next();
    const uint64_t next = fits ? static_cast<uint64_t>(query.value(0).toLongLong()) : 0;
    while (query.next()) {
    }
    query.finish();
    if (!fits) {
      if (!Run(query, "SELECT next, size_bytes FROM pools WHERE name = ?", {Text(pool)}, error)) {
        Failed(error, reason);
        return false;
      }
      if (!query.next()) {
        reason = "there is no serial pool named \"" + pool + "\"";
      } else {
        const uint64_t at = static_cast<uint64_t>(query.value(0).toLongLong());
        const uint64_t limit = PoolLimit(query.value(1).toInt());
        reason = "serial pool \"" + pool + "\" has " + std::to_string(limit > at ? limit - at : 0) +
                 " numbers left (next " + std::to_string(at) + ", last " + std::to_string(limit - 1) +
                 "): a block of " + std::to_string(count) + " would pass its size";
      }
      return false;
    }
    block.pool = pool;
    block.first = next - count;
    block.count = count;
    block.holder = holder;
    block.time = NowText().toStdString();
    if (!Run(query,
             "INSERT INTO blocks (pool, first, count, void_from, station, line, address, slot, image, checksum, time) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
             {Text(pool), Number(block.first), Number(count), NullNumber(), Text(holder.station), Text(holder.line),
              holder.address, holder.slot, Text(holder.image), Text(holder.checksum), Text(block.time)},
             error) ||
        !query.next()) {
      Failed(error, reason);
      return false;
    }
    block.id = query.value(0).toLongLong();
    while (query.next()) {
    }
    query.finish();
    if (!transaction.Commit(error)) {
      Failed(error, reason);
      block = SerialBlock();
      return false;
    }
    return true;
  }, reason);
}

bool SqlStore::VoidSlotBlock(const BlockHolder& slot, std::optional<uint64_t> nextUnused, std::string& reason) {
  return OnServer([&](std::string& reason) {
    QSqlDatabase& db = Main();
    Transaction transaction(db, MainDialect());
    QSqlQuery query(db);
    QSqlError error;
    const QVariantList where{Text(slot.station), Text(slot.line), slot.address, slot.slot};
    if (!transaction.Begin(error) ||
        !Run(query,
             QString("SELECT id, first, count FROM blocks WHERE station = ? AND line = ? AND address = ? AND slot = ? "
                     "AND void_from IS NULL ORDER BY id DESC%1")
                 .arg(MainDialect() == SqlDialect::PostgreSQL ? " FOR UPDATE" : ""),
             where, error)) {
      Failed(error, reason);
      return false;
    }
    struct Live {
      qlonglong id;
      uint64_t first, count;
    };
    std::vector<Live> live;
    while (query.next())
      live.push_back({query.value(0).toLongLong(), static_cast<uint64_t>(query.value(1).toLongLong()),
                      static_cast<uint64_t>(query.value(2).toLongLong())});
    query.finish();
    // The newest block is the one the unit counts from; an older one still
    // live (its voiding was missed) ends after what was written from it.
    for (size_t i = 0; i < live.size(); ++i) {
      const Live& b = live[i];
      uint64_t from = b.first;
      if (i == 0 && nextUnused) {
        from = std::clamp(*nextUnused, b.first, b.first + b.count);
      } else {
        QVariantList values = where;
        values << Number(b.first) << Number(b.first + b.count);
        if (!Run(query,
                 "SELECT MAX(serial_number) FROM records WHERE operation = 'program' AND station = ? AND line = ? "
                 "AND address = ? AND slot = ? AND serial_number >= ? AND serial_number < ?",
                 values, error)) {
          Failed(error, reason);
          return false;
        }
        if (query.next() && !query.value(0).isNull()) from = static_cast<uint64_t>(query.value(0).toLongLong()) + 1;
        query.finish();
      }
      if (!Run(query, "UPDATE blocks SET void_from = ? WHERE id = ?", {Number(from), b.id}, error)) {
        Failed(error, reason);
        return false;
      }
    }
    if (!transaction.Commit(error)) {
      Failed(error, reason);
      return false;
    }
    return true;
  }, reason);
}

bool SqlStore::VoidBlock(int64_t id, std::string& reason) {
  return OnServer([&](std::string& reason) {
    QSqlQuery query(Main());
    QSqlError error;
    if (!Run(query, "UPDATE blocks SET void_from = first WHERE id = ?", {static_cast<qlonglong>(id)}, error)) {
      Failed(error, reason);
      return false;
    }
    if (query.numRowsAffected() != 1) {
      reason = "there is no serial block " + std::to_string(id);
      return false;
    }
    return true;
  }, reason);
}

bool SqlStore::Blocks(const std::string& pool, std::vector<SerialBlock>& out, std::string& reason) {
  out.clear();
  return OnServer([&](std::string& reason) {
    out.clear();
    QSqlQuery query(Main());
    query.setForwardOnly(true);
    QSqlError error;
    const bool all = pool.empty();
    if (!Run(query,
             QString("SELECT %1 FROM blocks%2 ORDER BY id").arg(BlockFields, all ? "" : " WHERE pool = ?"),
             all ? QVariantList() : QVariantList{Text(pool)}, error)) {
      Failed(error, reason);
      return false;
    }
    while (query.next()) out.push_back(ReadBlock(query));
    return true;
  }, reason);
}
