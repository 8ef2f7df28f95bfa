// The store over Qt SQL: an SQLite file, or a PostgreSQL server with the
// SQLite file as the queue of records waiting for it. Each instance has its
// own connections; use one instance from one thread at a time.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "store/ServerUrl.h"
#include "store/Store.h"
#include "store/StoreSchema.h"

class SqlStore : public Store {
 public:
  // The SQLite store in the file `path` (made when missing).
  static std::unique_ptr<SqlStore> OpenLocal(const std::string& path, std::string& reason);
  // The store on `server`, its records queued in the SQLite file
  // `localPath` while it does not answer. Null when the local file cannot be
  // used, or when the server answers but refuses (no such database or role,
  // authentication failed, a schema newer than this program).
  static std::unique_ptr<SqlStore> OpenServer(const ServerUrl& server, const std::string& localPath,
                                              std::string& reason);
  ~SqlStore() override;

  std::string Description() const override;
  int SchemaVersion() const override { return version_; }   // 0 while the server has never answered
  bool AddRecords(const std::vector<RunRecord>& records, std::string& reason) override;
  size_t WaitingRecords() override;
  bool SendWaiting(std::string& reason) override;
  bool Records(const RecordFilter& filter, std::vector<RunRecord>& out, std::string& reason) override;
  bool LookUpSerial(uint64_t serial, SerialAnswer& answer, std::string& reason) override;
  bool Report(const std::string& since, YieldReport& report, std::string& reason) override;
  bool CreatePool(const SerialPoolRecord& pool, std::string& reason) override;
  bool Pools(std::vector<SerialPoolRecord>& out, std::string& reason) override;
  bool ReserveBlock(const std::string& pool, uint64_t count, const BlockHolder& holder, SerialBlock& block,
                    std::string& reason) override;
  bool VoidSlotBlock(const BlockHolder& slot, std::optional<uint64_t> nextUnused, std::string& reason) override;
  bool VoidBlock(int64_t id, std::string& reason) override;
  bool Blocks(const std::string& pool, std::vector<SerialBlock>& out, std::string& reason) override;

  // How long AddRecords waits after the server failed to answer before it
  // tries again (records queue meanwhile); SendWaiting always tries.
  static constexpr std::chrono::seconds RetryInterval{5};

 private:
  SqlStore() = default;
  bool OpenLocalFile(const std::string& path, std::string& reason);
  // The database the records and pools live in, reached (and its schema
  // made current) when it is the server; false with the reason otherwise.
  bool Reach(std::string& reason);
  // After a failed statement: a server that no longer answers is closed, to
  // be opened again by the next Reach. Prefixes `reason` with the store.
  void Failed(const QSqlError& error, std::string& reason);
  bool ServerLost(const QSqlError& error) const;
  // Runs `attempt` on the database Reach gives; when it failed on a broken
  // connection (a server restarted since), once more on a new one. A
  // reservation whose commit went out unanswered may so take a second
  // block: the first stays held by the slot, never handed out twice.
  bool OnServer(const std::function<bool(std::string&)>& attempt, std::string& reason);
  bool InsertRecord(QSqlDatabase& db, const RunRecord& record, const QString& uid, std::string& reason);
  bool Enqueue(const RunRecord& record, const QString& uid, std::string& reason);
  bool SendQueue(std::string& reason);
  QSqlDatabase& Main() { return server_.isValid() ? server_ : local_; }
  SqlDialect MainDialect() const { return server_.isValid() ? SqlDialect::PostgreSQL : SqlDialect::SQLite; }

  QString name_;               // the connections' names: NAME-local, NAME-server
  std::string localPath_;
  QSqlDatabase local_;         // the SQLite file: the store, or the server's queue
  QSqlDatabase server_;        // invalid for an SQLite store
  std::unique_ptr<QSqlQuery> localInsert_, serverInsert_;   // a record's INSERT, prepared once per connection
  ServerUrl url_;
  bool serverReady_ = false;   // connected, schema current
  int version_ = 0;
  std::chrono::steady_clock::time_point retryAt_{};
};
