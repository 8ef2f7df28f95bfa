// The traceability store: every run-log record and every serial-number block
// of a line of stations, in a database. By default an SQLite file in the
// user's data folder; a PostgreSQL server shared by the stations when a URL
// names one. Records that cannot reach the server wait in the local SQLite
// file and are sent, in order and once, when it answers again.
//
// Every call is one transaction; none throws, none blocks longer than the
// connection timeout. A failure returns false with the reason in `reason`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/RunRecord.h"

// Where the store is: the URL given on the command line, else the
// environment's KESTRIN_STORE, else the setting [Store] Url; empty for the
// local SQLite file.
std::string StoreUrl(const std::string& commandLineUrl);
// The local SQLite file: DATAFOLDER/Kestrin/kestrin.db.
std::string LocalStorePath(const std::string& dataFolder);

struct SerialPoolRecord {
  std::string name;
  uint64_t next = 0;           // the next number a block will start at
  int sizeBytes = 4;           // 2, 4 or 6: numbers stay below 256^sizeBytes
  std::string note;
};

// Who holds a block: the slot it was loaded into and what went there.
struct BlockHolder {
  std::string station;
  std::string line;            // device path of the serial line
  int address = 0;             // unit's bus address
  int slot = 0;                // 1..4
  std::string image;
  std::string checksum;
};

struct SerialBlock {
  int64_t id = 0;
  std::string pool;
  uint64_t first = 0;
  uint64_t count = 0;
  std::optional<uint64_t> voidFrom;   // numbers from here to the block's end are void
  BlockHolder holder;
  std::string time;            // UTC, when it was reserved
};

// What became of one serial number.
struct SerialAnswer {
  enum class Kind { Written, Reserved, Void, NeverReserved } kind = Kind::NeverReserved;
  std::optional<RunRecord> record;    // Written: the record that wrote it
  std::optional<SerialBlock> block;   // Written, Reserved or Void: its block
};

struct RecordFilter {
  std::optional<uint64_t> serial;
  std::string image;           // empty: any
  std::string station;         // empty: any
  std::string since;           // UTC ISO time or date "2026-12-01"; empty: all
  size_t limit = 0;            // 0: all; else the newest `limit`
};

// Program and verify results grouped for the reports.
struct YieldRow {
  std::string key;             // day "2026-12-11", image name or station
  int64_t passed = 0;
  int64_t failed = 0;
};
struct FailureRow {
  std::string cause;           // the port result caption or error number
  int64_t count = 0;
};
struct YieldReport {
  std::vector<YieldRow> byDay, byImage, byStation;
  std::vector<FailureRow> failures;   // most frequent first
};

class Store {
 public:
  // Opens the store at `url` (empty: the SQLite file `localPath`), creating
  // the schema or moving it forward. For a server, `localPath` is the queue
  // of records that wait for it; a server that does not answer still opens
  // the store (records queue), except for the operations that need it.
  static std::unique_ptr<Store> Open(const std::string& url, const std::string& localPath, std::string& reason);
  virtual ~Store() = default;

  // What the store is, for messages: "SQLite /home/u/.local/share/Kestrin/kestrin.db"
  // or "PostgreSQL kestrin@dbhost/line" (never a password).
  virtual std::string Description() const = 0;
  // The schema's version; 0 for a server that has not answered yet.
  virtual int SchemaVersion() const = 0;

  // Adds the records, each in its own transaction. True when every one is
  // stored, in the database or in the queue; `reason` says why not. Records
  // waiting for the server are sent first, so that the order holds; while
  // the server does not answer, it is tried again every few seconds.
  virtual bool AddRecords(const std::vector<RunRecord>& records, std::string& reason) = 0;
  // Records still waiting for the server; 0 for SQLite.
  virtual size_t WaitingRecords() = 0;
  // Sends waiting records in order; true when none is left.
  virtual bool SendWaiting(std::string& reason) = 0;

  // The records the filter lets through, newest first (of one time, the one
  // stored last first). The serial filter finds program records only.
  virtual bool Records(const RecordFilter& filter, std::vector<RunRecord>& out, std::string& reason) = 0;
  // What became of serial number `serial`, in any pool (a written one first):
  // Written by the newest program record with that serial, with the block
  // that held it (the writer's own slot's first); else Reserved or Void by
  // the block holding it (a live one first); else NeverReserved.
  virtual bool LookUpSerial(uint64_t serial, SerialAnswer& answer, std::string& reason) = 0;
  // Program and verify results of single ports since `since` (empty: all):
  // a port passed when it ended Done (code 0), else it failed, counted under
  // its result caption ("code N" when it has none).
  virtual bool Report(const std::string& since, YieldReport& report, std::string& reason) = 0;

  // Refused for a name already taken or not 1 to 64 printable characters, a
  // size other than 2, 4 or 6, or a first number past the size. Names are
  // stored as they are, quotes and all.
  virtual bool CreatePool(const SerialPoolRecord& pool, std::string& reason) = 0;
  // Every pool, by name.
  virtual bool Pools(std::vector<SerialPoolRecord>& out, std::string& reason) = 0;
  // Reserves the next `count` numbers of the pool for `holder` in one
  // transaction; refused when the block would go past the pool's size.
  // Stations reserving at once get blocks that do not overlap.
  virtual bool ReserveBlock(const std::string& pool, uint64_t count, const BlockHolder& holder, SerialBlock& block,
                            std::string& reason) = 0;
  // Voids the unused rest of the block held by the slot (station, line,
  // address, slot), from `nextUnused` when the unit told it, else after the
  // highest serial recorded from the block (by that slot's program records;
  // none: the whole block). `nextUnused` is kept within the block. An older
  // block the slot still holds (its voiding was missed) ends after what was
  // recorded from it. True when the slot held none.
  virtual bool VoidSlotBlock(const BlockHolder& slot, std::optional<uint64_t> nextUnused, std::string& reason) = 0;
  // Voids a whole block whose load failed.
  virtual bool VoidBlock(int64_t id, std::string& reason) = 0;
  // The pool's blocks in the order they were reserved; every pool's for an empty name.
  virtual bool Blocks(const std::string& pool, std::vector<SerialBlock>& out, std::string& reason) = 0;
};
