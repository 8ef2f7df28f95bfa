// The traceability store against an SQLite file and against a throwaway
// PostgreSQL server: records, serial pools and blocks, lookups, the report,
// schema migrations, the queue for a server that goes away, stations
// reserving at once from their own processes, and bad input of every kind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "state/Bindings.h"
#include "store/ServerUrl.h"
#include "store/Store.h"
#include "store/StoreSchema.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

namespace {

enum class Backend { SQLite, PostgreSQL };
void PrintTo(Backend backend, std::ostream* os) { *os << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL"); }

// The server the PostgreSQL cases share (each in a database of its own),
// started when first needed and stopped when the program ends.
PostgresServer& SharedServer() {
  static PostgresServer server;
  return server;
}

// The URL of `server` with the database `name` instead of its own.
std::string UrlWithDatabase(const PostgresServer& server, const std::string& name) {
  std::string url = server.Url();
  const size_t at = url.find("/kestrin?");
  return url.substr(0, at) + "/" + name + url.substr(at + 8);
}

// A new, empty database on `server`: its URL, empty with the reason when none.
std::string FreshDatabase(PostgresServer& server, std::string& reason) {
  static int count = 0;
  const std::string name = "store_" + std::to_string(getpid()) + "_" + std::to_string(++count);
  std::string out;
  if (!server.Start(reason) || !server.Sql("CREATE DATABASE " + name, out, reason)) return {};
  return UrlWithDatabase(server, name);
}

// A connection of the test's own to the store's database, for looking at or
// changing the tables behind the store's back.
class RawDatabase {
 public:
  RawDatabase(const std::string& url, const std::string& localPath) {
    static std::atomic<int> count{0};
    name_ = QString("raw-%1").arg(++count);
    if (url.empty()) {
      db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
      db_.setDatabaseName(QString::fromStdString(localPath));
    } else {
      ServerUrl server;
      std::string reason;
      EXPECT_TRUE(ParseServerUrl(url, server, reason)) << reason;
      db_ = QSqlDatabase::addDatabase("QPSQL", name_);
      db_.setHostName(QString::fromStdString(server.host));
      db_.setPort(server.port);
      db_.setDatabaseName(QString::fromStdString(server.database));
      db_.setUserName(QString::fromStdString(server.user));
    }
    EXPECT_TRUE(db_.open()) << db_.lastError().text().toStdString();
  }
  ~RawDatabase() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase& db() { return db_; }
  bool Exec(const std::string& sql, const QVariantList& values = {}) {
    QSqlQuery query(db_);
    std::string reason;
    const bool ok = ExecSql(query, QString::fromStdString(sql), values, reason);
    EXPECT_TRUE(ok) << sql << ": " << reason;
    return ok;
  }
  // The rows of a query, each as its fields' texts joined with '|'.
  std::vector<std::string> Rows(const std::string& sql) {
    QSqlQuery query(db_);
    std::string reason;
    std::vector<std::string> rows;
    EXPECT_TRUE(ExecSql(query, QString::fromStdString(sql), {}, reason)) << sql << ": " << reason;
    while (query.next()) {
      std::string row;
      for (int i = 0; i < query.record().count(); ++i)
        row += (i ? "|" : "") + (query.value(i).isNull() ? std::string("NULL") : query.value(i).toString().toStdString());
      rows.push_back(row);
    }
    return rows;
  }

 private:
  QString name_;
  QSqlDatabase db_;
};

RunRecord ProgramRecord(const std::string& time, const std::string& station, int address, int slot, int port,
                        const std::string& serial, int32_t code = 0, const std::string& result = "Done") {
  RunRecord r;
  r.time = time;
  r.station = station;
  r.line = "/dev/ttyUSB0";
  r.address = address;
  r.programmerType = "VRX-4";
  r.firmware = "3.10";
  r.slot = slot;
  r.image = "motor";
  r.deviceType = "ATmega328P";
  r.checksum = "0001A2F3";
  r.operation = "program";
  r.port = port;
  r.result = result;
  r.code = code;
  r.serial = serial;
  r.durationMs = 1200;
  return r;
}

std::vector<std::string> Fields(const RunRecord& r) {
  return {r.time,   r.station, r.line,  std::to_string(r.address), r.programmerType, r.firmware,
          std::to_string(r.slot), r.image, r.deviceType, r.checksum, r.operation, std::to_string(r.port),
          r.result, std::to_string(r.code), r.serial, std::to_string(r.durationMs), r.errorTitle, r.errorText, r.user, r.job};
}

// The fields a program of schema 1 to 3 stored: all but the user and the job.
std::vector<std::string> EarlierFields(const RunRecord& r) {
  std::vector<std::string> fields = Fields(r);
  fields.resize(fields.size() - 2);
  return fields;
}

// "1" .. the newest schema version.
std::vector<std::string> EveryVersion() {
  std::vector<std::string> versions;
  for (int v = 1; v <= LatestSchemaVersion(); ++v) versions.push_back(std::to_string(v));
  return versions;
}

BlockHolder Holder(const std::string& station, int address, int slot) {
  return {station, "/dev/ttyUSB0", address, slot, "motor", "0001A2F3"};
}

// Runs store_worker processes, one per argument list, all at once; their
// exit statuses (-1 when one did not exit by itself).
std::vector<pid_t> StartWorkers(const std::vector<std::vector<std::string>>& argLists) {
  std::vector<pid_t> pids;
  for (const auto& args : argLists) {
    std::vector<std::string> argv{STORE_WORKER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      execv(raw[0], raw.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  return pids;
}

std::vector<int> WaitWorkers(const std::vector<pid_t>& pids) {
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int status = 0;
    statuses.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

struct WorkerReport {
  std::vector<std::pair<uint64_t, uint64_t>> blocks;   // first, count
  size_t waited = 0;
  std::string error;
};

WorkerReport ReadWorkerReport(const std::string& path) {
  WorkerReport report;
  std::ifstream file(path);
  std::string word;
  while (file >> word) {
    if (word == "block") {
      long long id = 0;
      unsigned long long first = 0, count = 0;
      file >> id >> first >> count;
      report.blocks.push_back({first, count});
    } else if (word == "waited") {
      file >> report.waited;
    } else if (word == "error") {
      std::getline(file, report.error);
    }
  }
  return report;
}

// The pool's blocks follow each other without a gap or an overlap from
// `start` to the pool's next number: every number is used, void or free.
void ExpectBlocksTile(std::vector<SerialBlock> blocks, uint64_t start, uint64_t next) {
  std::sort(blocks.begin(), blocks.end(), [](const SerialBlock& a, const SerialBlock& b) { return a.first < b.first; });
  uint64_t at = start;
  for (const SerialBlock& b : blocks) {
    ASSERT_EQ(b.first, at) << "block " << b.id << " of " << b.holder.station;
    at = b.first + b.count;
  }
  EXPECT_EQ(at, next);
}

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    local_ = dir_.path() + "/kestrin.db";
    if (GetParam() == Backend::PostgreSQL) {
      std::string reason;
      url_ = FreshDatabase(SharedServer(), reason);
      ASSERT_FALSE(url_.empty()) << reason;
    }
  }
  std::unique_ptr<Store> Open() {
    std::string reason;
    std::unique_ptr<Store> store = Store::Open(url_, local_, reason);
    EXPECT_TRUE(store) << reason;
    return store;
  }
  std::string Pool(Store& store, const std::string& name, uint64_t next, int sizeBytes) {
    std::string reason;
    EXPECT_TRUE(store.CreatePool({name, next, sizeBytes, "note"}, reason)) << reason;
    return name;
  }
  SerialBlock Reserve(Store& store, const std::string& pool, uint64_t count, const BlockHolder& holder) {
    SerialBlock block;
    std::string reason;
    EXPECT_TRUE(store.ReserveBlock(pool, count, holder, block, reason)) << reason;
    return block;
  }
  void Add(Store& store, const std::vector<RunRecord>& records) {
    std::string reason;
    EXPECT_TRUE(store.AddRecords(records, reason)) << reason;
  }
  std::vector<RunRecord> Find(Store& store, const RecordFilter& filter) {
    std::vector<RunRecord> out;
    std::string reason;
    EXPECT_TRUE(store.Records(filter, out, reason)) << reason;
    return out;
  }

  TempDir dir_;
  std::string url_;     // empty for SQLite
  std::string local_;   // the SQLite file: the store, or the server's queue
};

TEST_P(StoreTest, OpensAtTheNewestSchemaAndNamesItself) {
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->SchemaVersion(), LatestSchemaVersion());
  EXPECT_EQ(store->WaitingRecords(), 0u);
  if (GetParam() == Backend::SQLite) {
    EXPECT_EQ(store->Description(), "SQLite " + local_);
  } else {
    EXPECT_EQ(store->Description(),
              "PostgreSQL kestrin@" + url_.substr(url_.find("@/") + 1, url_.find('?') - url_.find("@/") - 1) +
                  " (socket " + SharedServer().SocketFolder() + ", port 5432)");
  }
  // Opened again, nothing is migrated twice.
  store.reset();
  store = Open();
  ASSERT_TRUE(store);
  RawDatabase raw(url_, local_);
  EXPECT_EQ(raw.Rows("SELECT version FROM schema_version ORDER BY version"), EveryVersion());
}

TEST_P(StoreTest, KeepsEveryFieldOfARecord) {
  auto store = Open();
  ASSERT_TRUE(store);
  RunRecord r = ProgramRecord("2026-12-10T20:51:26.123Z", "Station \"7\"", 12, 3, 4, "4294967295", -1, "Line Lost");
  r.image = "it's ✓ Ünïcode, \"quoted\"";
  r.errorTitle = "Program Image";
  r.errorText = "line one\r\nline two; DROP TABLE records; --";
  r.durationMs = 9'000'000'000'000LL;
  r.user = "operator.2";
  r.job = "motor-rev-c.kjob 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  RunRecord empty;   // every text empty, every number 0
  empty.time = "2026-12-10T20:51:27.000Z";
  Add(*store, {r, empty});
  const auto found = Find(*store, {});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(Fields(found[0]), Fields(empty));
  EXPECT_EQ(Fields(found[1]), Fields(r));

  // A NUL, which PostgreSQL's text cannot hold, is kept as U+FFFD.
  RunRecord nul = r;
  nul.time = "2026-12-10T20:51:28.000Z";
  nul.errorText = std::string("before\0after", 12);
  Add(*store, {nul});
  RecordFilter newest;
  newest.limit = 1;
  const auto last = Find(*store, newest);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].errorText, "before\xEF\xBF\xBD" "after");
}

TEST_P(StoreTest, FiltersRecordsNewestFirst) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::vector<RunRecord> records = {
      ProgramRecord("2026-12-01T08:00:00.000Z", "A", 1, 1, 1, "100"),
      ProgramRecord("2026-12-02T08:00:00.000Z", "A", 1, 1, 1, "101"),
      ProgramRecord("2026-12-03T08:00:00.000Z", "B", 1, 1, 1, "102"),
      ProgramRecord("2026-12-03T08:00:00.000Z", "B", 1, 1, 1, "102"),
      ProgramRecord("2026-12-04T08:00:00.000Z", "B", 1, 1, 0, ""),
  };
  records[1].image = "fan";
  records[3].operation = "verify";   // a verify record's serial is not one it wrote
  records[4].operation = "load";
  for (size_t i = 0; i < records.size(); ++i) records[i].durationMs = static_cast<int64_t>(i + 1);
  Add(*store, records);

  struct Case {
    const char* name;
    RecordFilter filter;
    std::vector<int64_t> expected;   // durationMs of the records, in order
  };
  const auto filter = [](std::optional<uint64_t> serial, const char* image, const char* station, const char* since,
                         size_t limit) { return RecordFilter{serial, image, station, since, limit}; };
  const std::vector<Case> cases = {
      {"all", filter({}, "", "", "", 0), {5, 4, 3, 2, 1}},
      {"serial", filter(102, "", "", "", 0), {3}},
      {"serial never written", filter(999, "", "", "", 0), {}},
      {"image", filter({}, "motor", "", "", 0), {5, 4, 3, 1}},
      {"station", filter({}, "", "A", "", 0), {2, 1}},
      {"since a date", filter({}, "", "", "2026-12-03", 0), {5, 4, 3}},
      {"since a time", filter({}, "", "", "2026-12-02T09:00:00Z", 0), {5, 4, 3}},
      {"since a time with a space", filter({}, "", "", "2026-12-02 07:00:00", 0), {5, 4, 3, 2}},
      {"image, station and limit", filter({}, "motor", "B", "", 2), {5, 4}},
      {"station with quotes", filter({}, "", "A' OR '1'='1", "", 0), {}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> got;
    for (const RunRecord& r : Find(*store, c.filter)) got.push_back(r.durationMs);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  std::vector<RunRecord> out;
  std::string reason;
  EXPECT_FALSE(store->Records(filter({}, "", "", "last week", 0), out, reason));
  EXPECT_NE(reason.find("not a date"), std::string::npos) << reason;
}

TEST_P(StoreTest, PoolsKeepTheirSettingsAndRefuseDuplicates) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string reason;
  ASSERT_TRUE(store->CreatePool({"line-2", 500, 6, "second line"}, reason)) << reason;
  ASSERT_TRUE(store->CreatePool({"line-1", 0, 2, ""}, reason)) << reason;
  EXPECT_FALSE(store->CreatePool({"line-1", 9, 4, "again"}, reason));
  EXPECT_NE(reason.find("already exists"), std::string::npos) << reason;

  struct Bad {
    SerialPoolRecord pool;
    const char* why;
  };
  const std::vector<Bad> bad = {
      {{"three", 0, 3, ""}, "2, 4 or 6 bytes"},
      {{"past", 65536, 2, ""}, "does not fit in 2 bytes"},
      {{"past6", 281474976710656ULL, 6, ""}, "does not fit in 6 bytes"},
  };
  for (const Bad& b : bad) {
    reason.clear();
    EXPECT_FALSE(store->CreatePool(b.pool, reason)) << b.pool.name;
    EXPECT_NE(reason.find(b.why), std::string::npos) << reason;
  }
  std::vector<SerialPoolRecord> pools;
  ASSERT_TRUE(store->Pools(pools, reason)) << reason;
  ASSERT_EQ(pools.size(), 2u);
  EXPECT_EQ(pools[0].name, "line-1");
  EXPECT_EQ(pools[0].next, 0u);
  EXPECT_EQ(pools[0].sizeBytes, 2);
  EXPECT_EQ(pools[0].note, "");
  EXPECT_EQ(pools[1].name, "line-2");
  EXPECT_EQ(pools[1].next, 500u);
  EXPECT_EQ(pools[1].sizeBytes, 6);
  EXPECT_EQ(pools[1].note, "second line");
}

TEST_P(StoreTest, PoolNamesWithQuotesOrSqlAreKeptAsTheyAre) {
  auto store = Open();
  ASSERT_TRUE(store);
  const std::vector<std::string> names = {"x'); DROP TABLE pools; --", "\"quoted\"", "Robert'); DELETE FROM blocks;--",
                                          "名前 ✓", "back\\slash %_*", std::string(64, 'p')};
  std::string reason;
  for (size_t i = 0; i < names.size(); ++i) {
    Pool(*store, names[i], 1000 * i, 4);
    SerialBlock block = Reserve(*store, names[i], 5, Holder("S", 1, 1));
    EXPECT_EQ(block.pool, names[i]);
    EXPECT_EQ(block.first, 1000 * i);
  }
  std::vector<SerialPoolRecord> pools;
  ASSERT_TRUE(store->Pools(pools, reason)) << reason;
  std::set<std::string> stored;
  for (const SerialPoolRecord& p : pools) {
    stored.insert(p.name);
    EXPECT_EQ(p.next % 1000, 5u) << p.name;
  }
  EXPECT_EQ(stored, std::set<std::string>(names.begin(), names.end()));
  for (const std::string& name : names) {
    std::vector<SerialBlock> blocks;
    ASSERT_TRUE(store->Blocks(name, blocks, reason)) << reason;
    ASSERT_EQ(blocks.size(), 1u) << name;
    EXPECT_EQ(blocks[0].pool, name);
  }

  const std::vector<std::string> refused = {"", std::string(65, 'p'), "a\nb", "tab\there", "del\x7f", "bad \xff utf-8",
                                            std::string("nul\0x", 5)};
  for (const std::string& name : refused) {
    reason.clear();
    EXPECT_FALSE(store->CreatePool({name, 0, 4, ""}, reason)) << name;
    EXPECT_NE(reason.find("1 to 64 printable"), std::string::npos) << reason;
    SerialBlock block;
    EXPECT_FALSE(store->ReserveBlock(name, 1, Holder("S", 1, 1), block, reason));
  }
  ASSERT_TRUE(store->Pools(pools, reason));
  EXPECT_EQ(pools.size(), names.size());
}

TEST_P(StoreTest, ANumberPastThePoolsSizeIsRefused) {
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string pool = Pool(*store, "small", 65530, 2);
  std::string reason;
  SerialBlock block;
  ASSERT_TRUE(store->ReserveBlock(pool, 6, Holder("S", 1, 1), block, reason)) << reason;
  EXPECT_EQ(block.first, 65530u);
  EXPECT_EQ(block.count, 6u);

  struct Case {
    std::string pool;
    uint64_t count;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"small", 1, "would pass its size"},
      {"small", 0, "1 to"},
      {"small", ~uint64_t{0}, "1 to"},
      {"none such", 1, "no serial pool named \"none such\""},
  };
  for (const Case& c : cases) {
    reason.clear();
    EXPECT_FALSE(store->ReserveBlock(c.pool, c.count, Holder("S", 1, 1), block, reason)) << c.count;
    EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
  }
  Pool(*store, "big", 4294967290ULL, 4);
  EXPECT_FALSE(store->ReserveBlock("big", 7, Holder("S", 1, 1), block, reason));
  EXPECT_NE(reason.find("has 6 numbers left"), std::string::npos) << reason;
  // Refused reservations leave the pools and blocks as they were.
  std::vector<SerialPoolRecord> pools;
  ASSERT_TRUE(store->Pools(pools, reason));
  ASSERT_EQ(pools.size(), 2u);
  EXPECT_EQ(pools[0].next, 4294967290ULL);
  EXPECT_EQ(pools[1].next, 65536u);
  std::vector<SerialBlock> blocks;
  ASSERT_TRUE(store->Blocks("", blocks, reason));
  EXPECT_EQ(blocks.size(), 1u);
}

TEST_P(StoreTest, BlocksKeepTheirHolderAndCanBeVoided) {
  auto store = Open();
  ASSERT_TRUE(store);
  Pool(*store, "a", 10, 4);
  Pool(*store, "b", 10, 4);
  const BlockHolder holder{"Station 1", "/dev/ttyS3", 7, 4, "fan v2", "DEADBEEF"};
  const SerialBlock first = Reserve(*store, "a", 100, holder);
  const SerialBlock second = Reserve(*store, "a", 50, Holder("Station 2", 1, 1));
  Reserve(*store, "b", 1, Holder("Station 2", 1, 1));
  EXPECT_EQ(first.first, 10u);
  EXPECT_EQ(second.first, 110u);
  EXPECT_NE(first.id, second.id);

  std::string reason;
  ASSERT_TRUE(store->VoidBlock(second.id, reason)) << reason;
  EXPECT_FALSE(store->VoidBlock(second.id + 1000, reason));
  EXPECT_NE(reason.find("no serial block"), std::string::npos) << reason;

  std::vector<SerialBlock> blocks;
  ASSERT_TRUE(store->Blocks("a", blocks, reason)) << reason;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].id, first.id);
  EXPECT_EQ(blocks[0].count, 100u);
  EXPECT_FALSE(blocks[0].voidFrom);
  EXPECT_EQ(blocks[0].holder.station, holder.station);
  EXPECT_EQ(blocks[0].holder.line, holder.line);
  EXPECT_EQ(blocks[0].holder.address, holder.address);
  EXPECT_EQ(blocks[0].holder.slot, holder.slot);
  EXPECT_EQ(blocks[0].holder.image, holder.image);
  EXPECT_EQ(blocks[0].holder.checksum, holder.checksum);
  EXPECT_EQ(blocks[0].time, first.time);
  EXPECT_EQ(blocks[0].time.size(), 24u) << blocks[0].time;
  ASSERT_TRUE(blocks[1].voidFrom);
  EXPECT_EQ(*blocks[1].voidFrom, 110u);
  ASSERT_TRUE(store->Blocks("", blocks, reason));
  EXPECT_EQ(blocks.size(), 3u);
  ASSERT_TRUE(store->Blocks("none", blocks, reason));
  EXPECT_TRUE(blocks.empty());
}

TEST_P(StoreTest, VoidingASlotsBlockKeepsWhatWasWritten) {
  auto store = Open();
  ASSERT_TRUE(store);
  Pool(*store, "v", 5000, 4);
  struct Case {
    const char* name;
    std::vector<int> written;              // offsets into the block written by the slot
    std::vector<int> writtenElsewhere;     // ... by another station's slot
    std::optional<int> nextUnused;         // offset the unit reports
    uint64_t expected;                     // void from this offset
  };
  const std::vector<Case> cases = {
      {"nothing written: all void", {}, {}, {}, 0},
      {"after the highest written", {0, 1, 2}, {}, {}, 3},
      {"after the highest, gaps and all", {4, 0}, {}, {}, 5},
      {"from what the unit reports", {0, 1}, {}, 6, 6},
      {"the unit used it all", {}, {}, 15, 10},
      {"the unit reports less than the first", {}, {}, -3, 0},
      {"another station's records do not count", {}, {0, 1, 2}, {}, 0},
  };
  std::vector<SerialBlock> reserved;
  for (size_t i = 0; i < cases.size(); ++i) {
    const BlockHolder slot = Holder("S", static_cast<int>(i) + 1, 2);
    const SerialBlock block = Reserve(*store, "v", 10, slot);
    reserved.push_back(block);
    for (int offset : cases[i].written)
      Add(*store, {ProgramRecord("2026-12-11T08:00:00.000Z", "S", slot.address, 2, 1, std::to_string(block.first + offset))});
    for (int offset : cases[i].writtenElsewhere)
      Add(*store, {ProgramRecord("2026-12-11T08:00:00.000Z", "T", slot.address, 2, 1, std::to_string(block.first + offset))});
    std::optional<uint64_t> next;
    if (cases[i].nextUnused) next = static_cast<uint64_t>(static_cast<int64_t>(block.first) + *cases[i].nextUnused);
    std::string reason;
    ASSERT_TRUE(store->VoidSlotBlock(slot, next, reason)) << cases[i].name << ": " << reason;
  }
  std::string reason;
  // A slot holding no block, and one whose block is void already, change nothing.
  ASSERT_TRUE(store->VoidSlotBlock(Holder("S", 99, 1), std::nullopt, reason)) << reason;
  ASSERT_TRUE(store->VoidSlotBlock(Holder("S", 2, 2), uint64_t{5000}, reason)) << reason;
  std::vector<SerialBlock> blocks;
  ASSERT_TRUE(store->Blocks("v", blocks, reason)) << reason;
  ASSERT_EQ(blocks.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(blocks[i].voidFrom) << cases[i].name;
    EXPECT_EQ(*blocks[i].voidFrom - blocks[i].first, cases[i].expected) << cases[i].name;
  }

  // A slot loaded twice without its first block voided: both end now, the
  // older after what was written from it.
  const BlockHolder slot = Holder("S", 50, 1);
  const SerialBlock older = Reserve(*store, "v", 10, slot);
  const SerialBlock newer = Reserve(*store, "v", 10, slot);
  Add(*store, {ProgramRecord("2026-12-11T08:00:00.000Z", "S", 50, 1, 1, std::to_string(older.first))});
  ASSERT_TRUE(store->VoidSlotBlock(slot, newer.first + 3, reason)) << reason;
  ASSERT_TRUE(store->Blocks("v", blocks, reason));
  ASSERT_EQ(blocks.size(), cases.size() + 2);
  EXPECT_EQ(blocks[cases.size()].voidFrom, std::optional<uint64_t>(older.first + 1));
  EXPECT_EQ(blocks[cases.size() + 1].voidFrom, std::optional<uint64_t>(newer.first + 3));
}

TEST_P(StoreTest, LooksUpWhatBecameOfASerialNumber) {
  auto store = Open();
  ASSERT_TRUE(store);
  Pool(*store, "P", 1000, 4);
  Pool(*store, "Q", 1000, 4);   // the same numbers in a pool of another line
  const BlockHolder slotA = Holder("S", 1, 1), slotB = Holder("S", 2, 1);
  const SerialBlock blockP = Reserve(*store, "P", 10, slotA);
  const SerialBlock blockQ = Reserve(*store, "Q", 10, slotB);
  RunRecord port2 = ProgramRecord("2026-12-11T08:00:00.000Z", "S", 1, 1, 2, "1001");
  Add(*store, {ProgramRecord("2026-12-11T08:00:00.000Z", "S", 1, 1, 1, "1000"), port2});
  RunRecord verify = ProgramRecord("2026-12-11T09:00:00.000Z", "S", 1, 1, 1, "2000");
  verify.operation = "verify";
  Add(*store, {verify});
  std::string reason;
  ASSERT_TRUE(store->VoidSlotBlock(slotA, std::nullopt, reason)) << reason;

  using Kind = SerialAnswer::Kind;
  struct Case {
    uint64_t serial;
    Kind kind;
    int port;                 // the record's port when written
    std::string blockPool;    // empty: no block
  };
  const auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SerialAnswer answer;
      ASSERT_TRUE(store->LookUpSerial(c.serial, answer, reason)) << reason;
      EXPECT_EQ(answer.kind, c.kind) << c.serial;
      EXPECT_EQ(answer.record.has_value(), c.kind == Kind::Written) << c.serial;
      if (answer.record) {
        EXPECT_EQ(answer.record->port, c.port) << c.serial;
        EXPECT_EQ(answer.record->serial, std::to_string(c.serial));
        EXPECT_EQ(answer.record->address, 1);
      }
      EXPECT_EQ(answer.block ? answer.block->pool : std::string(), c.blockPool) << c.serial;
    }
  };
  check({
      {1000, Kind::Written, 1, "P"},   // the writer's own block, though Q's holds it too
      {1001, Kind::Written, 2, "P"},
      {1005, Kind::Reserved, 0, "Q"},  // void in P, still reserved in Q
      {1010, Kind::NeverReserved, 0, ""},
      {999, Kind::NeverReserved, 0, ""},
      {2000, Kind::NeverReserved, 0, ""},   // only program records write numbers
      {~uint64_t{0}, Kind::NeverReserved, 0, ""},
  });
  ASSERT_TRUE(store->VoidSlotBlock(slotB, blockQ.first, reason)) << reason;
  check({{1005, Kind::Void, 0, "Q"}, {1002, Kind::Void, 0, "Q"}});
  EXPECT_EQ(blockP.first, 1000u);
}

TEST_P(StoreTest, ReportsYieldByDayImageAndStationWithFailuresByCause) {
  auto store = Open();
  ASSERT_TRUE(store);
  const auto rec = [](const char* time, const char* station, const char* image, const char* operation, int port,
                      int code, const char* result) {
    RunRecord r = ProgramRecord(time, station, 1, 1, port, "", code, result);
    r.image = image;
    r.operation = operation;
    return r;
  };
  Add(*store, {
                  rec("2026-11-30T23:59:59.999Z", "A", "X", "program", 1, 0, "Done"),   // before the report
                  rec("2026-12-01T08:00:00.000Z", "A", "X", "program", 1, 0, "Done"),
                  rec("2026-12-01T08:00:00.000Z", "A", "X", "program", 2, 5, "Verify Failed"),
                  rec("2026-12-01T09:00:00.000Z", "A", "X", "program", 3, 5, "Verify Failed"),
                  rec("2026-12-02T08:00:00.000Z", "B", "Y", "verify", 1, 0, "Done"),
                  rec("2026-12-02T08:00:00.000Z", "B", "Y", "program", 1, -1, "Line Lost"),
                  rec("2026-12-02T08:00:00.000Z", "B", "Y", "program", 2, 13, ""),
                  rec("2026-12-02T10:00:00.000Z", "B", "X", "load", 0, 0, "OK"),      // not a port's result
                  rec("2026-12-02T10:00:00.000Z", "B", "X", "program", 0, 41, "41"),  // nor is a whole run's error
              });
  YieldReport report;
  std::string reason;
  ASSERT_TRUE(store->Report("2026-12-01", report, reason)) << reason;
  const auto rows = [](const std::vector<YieldRow>& rows) {
    std::vector<std::string> out;
    for (const YieldRow& r : rows) out.push_back(r.key + " " + std::to_string(r.passed) + "/" + std::to_string(r.failed));
    return out;
  };
  EXPECT_EQ(rows(report.byDay), (std::vector<std::string>{"2026-12-01 1/2", "2026-12-02 1/2"}));
  EXPECT_EQ(rows(report.byImage), (std::vector<std::string>{"X 1/2", "Y 1/2"}));
  EXPECT_EQ(rows(report.byStation), (std::vector<std::string>{"A 1/2", "B 1/2"}));
  std::vector<std::string> failures;
  for (const FailureRow& f : report.failures) failures.push_back(f.cause + " " + std::to_string(f.count));
  EXPECT_EQ(failures, (std::vector<std::string>{"Verify Failed 2", "Line Lost 1", "code 13 1"}));

  ASSERT_TRUE(store->Report("", report, reason)) << reason;
  EXPECT_EQ(rows(report.byDay).front(), "2026-11-30 1/0");
  EXPECT_FALSE(store->Report("12/01/2026", report, reason));
  EXPECT_NE(reason.find("not a date"), std::string::npos) << reason;
}

TEST_P(StoreTest, MovesAVersionOneDatabaseForwardKeepingEveryRecord) {
  std::vector<RunRecord> old = {ProgramRecord("2026-01-05T10:00:00.000Z", "Old", 3, 2, 1, "77"),
                                ProgramRecord("2026-01-05T10:00:00.000Z", "Old", 3, 2, 2, "78", 5, "Verify Failed"),
                                ProgramRecord("2026-01-06T10:00:00.000Z", "Old", 3, 2, 0, "")};
  old[2].operation = "load";
  old[2].errorText = "it's kept";
  {
    RawDatabase raw(url_, local_);
    int version = 0;
    std::string reason;
    ASSERT_TRUE(MigrateSchema(raw.db(), url_.empty() ? SqlDialect::SQLite : SqlDialect::PostgreSQL, 1, version,
                              reason))
        << reason;
    ASSERT_EQ(version, 1);
    // As the program of version 1 wrote them.
    for (const RunRecord& r : old) {
      QVariantList values;
      for (const std::string& f : EarlierFields(r)) values << QString::fromStdString(f);
      values << (r.operation == "program" && !r.serial.empty() ? QVariant(std::stoll(r.serial))
                                                               : QVariant(QMetaType::fromType<qlonglong>()));
      ASSERT_TRUE(raw.Exec("INSERT INTO records (time, station, line, address, programmer_type, firmware, slot, "
                           "image, device_type, checksum, operation, port, result, code, serial, duration_ms, "
                           "error_title, error_text, serial_number) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           values));
    }
    EXPECT_EQ(raw.Rows("SELECT MAX(version) FROM schema_version"), std::vector<std::string>{"1"});
  }
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->SchemaVersion(), LatestSchemaVersion());
  auto found = Find(*store, {});
  ASSERT_EQ(found.size(), old.size());
  std::reverse(found.begin(), found.end());
  for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(Fields(found[i]), Fields(old[i]));
  SerialAnswer answer;
  std::string reason;
  ASSERT_TRUE(store->LookUpSerial(78, answer, reason)) << reason;
  EXPECT_EQ(answer.kind, SerialAnswer::Kind::Written);
  // New records and pools go in beside the old ones.
  Add(*store, {ProgramRecord("2026-12-11T08:00:00.000Z", "New", 1, 1, 1, "79")});
  Pool(*store, "after", 1, 4);
  EXPECT_EQ(Find(*store, {}).size(), old.size() + 1);
  RawDatabase raw(url_, local_);
  EXPECT_EQ(raw.Rows("SELECT COUNT(DISTINCT uid), COUNT(*) FROM records WHERE uid IS NOT NULL"),
            std::vector<std::string>{"4|4"});
}

TEST_P(StoreTest, StationsStartingAtOnceMakeTheSchemaOnce) {
  // Eight station processes open the new store at once and reserve nothing.
  constexpr int Stations = 8;
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < Stations; ++i) {
    // Each station has its own queue file; with SQLite they share the store.
    const std::string local = url_.empty() ? local_ : dir_.path() + "/station-" + std::to_string(i) + ".db";
    args.push_back({url_.empty() ? "-" : url_, local, "unused", "0", "1", "station-" + std::to_string(i),
                    dir_.path() + "/opened-" + std::to_string(i)});
  }
  const std::vector<int> statuses = WaitWorkers(StartWorkers(args));
  for (int i = 0; i < Stations; ++i) {
    EXPECT_EQ(statuses[i], 0) << ReadWorkerReport(dir_.path() + "/opened-" + std::to_string(i)).error;
  }
  std::string reason;
  std::unique_ptr<Store> store = Store::Open(url_, local_, reason);
  ASSERT_TRUE(store) << reason;
  EXPECT_EQ(store->SchemaVersion(), LatestSchemaVersion());
  RawDatabase raw(url_, local_);
  EXPECT_EQ(raw.Rows("SELECT version FROM schema_version ORDER BY version"), EveryVersion());
}

TEST_P(StoreTest, RefusesASchemaNewerThanItKnows) {
  Open().reset();
  {
    RawDatabase raw(url_, local_);
    raw.Exec("INSERT INTO schema_version (version, applied) VALUES (99, 'later')");
  }
  std::string reason;
  EXPECT_FALSE(Store::Open(url_, local_, reason));
  EXPECT_NE(reason.find("newer than this program knows"), std::string::npos) << reason;
}

TEST_P(StoreTest, ADamagedLocalFileIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> damage;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const std::string& path) { std::ofstream(path) << "just some text, not SQLite\n"; }},
      {"cut short",
       [&](const std::string& path) {
         std::string ignored;
         Store::Open("", path, ignored).reset();
         std::filesystem::resize_file(path, 1000);
       }},
      {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
      {"in a missing folder", [](const std::string&) {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string path =
        dir_.path() + (i == 3 ? "/missing/kestrin.db" : "/damaged-" + std::to_string(i) + ".db");
    cases[i].damage(path);
    std::string reason;
    EXPECT_FALSE(Store::Open(url_, path, reason)) << cases[i].name;
    EXPECT_NE(reason.find("SQLite " + path + ": "), std::string::npos) << cases[i].name << ": " << reason;
  }
}

TEST_P(StoreTest, EightStationsReserveFromOnePoolWithoutOverlap) {
  auto store = Open();
  ASSERT_TRUE(store);
  Pool(*store, "line", 1, 4);
  constexpr int Stations = 8, Blocks = 200;
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < Stations; ++i) {
    // Each station's blocks are as large as its number, so that a number
    // reserved twice shows as an overlap of blocks of different sizes.
    args.push_back({url_.empty() ? "-" : url_, url_.empty() ? local_ : dir_.path() + "/queue-" + std::to_string(i) + ".db",
                    "line", std::to_string(Blocks), std::to_string(i + 1), "station-" + std::to_string(i),
                    dir_.path() + "/worker-" + std::to_string(i) + ".txt"});
  }
  const std::vector<int> statuses = WaitWorkers(StartWorkers(args));
  uint64_t expectedNext = 1;
  std::map<std::string, std::set<std::pair<uint64_t, uint64_t>>> reported;
  for (int i = 0; i < Stations; ++i) {
    const WorkerReport report = ReadWorkerReport(dir_.path() + "/worker-" + std::to_string(i) + ".txt");
    EXPECT_EQ(statuses[i], 0) << "station " << i << ": " << report.error;
    EXPECT_EQ(report.blocks.size(), static_cast<size_t>(Blocks)) << "station " << i;
    for (const auto& b : report.blocks) reported["station-" + std::to_string(i)].insert(b);
    expectedNext += static_cast<uint64_t>(Blocks) * (i + 1);
  }
  std::vector<SerialBlock> blocks;
  std::string reason;
  ASSERT_TRUE(store->Blocks("line", blocks, reason)) << reason;
  EXPECT_EQ(blocks.size(), static_cast<size_t>(Stations * Blocks));
  ExpectBlocksTile(blocks, 1, expectedNext);
  // Each block is the one its station was given, of its station's size.
  for (const SerialBlock& b : blocks) {
    EXPECT_EQ(reported[b.holder.station].count({b.first, b.count}), 1u) << b.holder.station << " " << b.first;
    EXPECT_EQ("station-" + std::to_string(b.count - 1), b.holder.station);
  }
  std::vector<SerialPoolRecord> pools;
  ASSERT_TRUE(store->Pools(pools, reason));
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_EQ(pools[0].next, expectedNext);
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::SQLite ? std::string("SQLite") : std::string("PostgreSQL");
                         });

// --- Where the store is, and URLs -------------------------------------------

TEST(StoreUrl, CommandLineThenEnvironmentThenSetting) {
  MemorySettingsStore settings;
  settings.values["Store/Url"] = "postgresql://from@setting/db";
  SettingsStore* const saved = Settings;
  Settings = &settings;
  const char* environment = std::getenv("KESTRIN_STORE");
  const std::string savedEnvironment = environment ? environment : "";
  setenv("KESTRIN_STORE", "postgresql://from@environment/db", 1);
  EXPECT_EQ(StoreUrl("postgresql://from@command/db"), "postgresql://from@command/db");
  EXPECT_EQ(StoreUrl(""), "postgresql://from@environment/db");
  setenv("KESTRIN_STORE", "", 1);
  EXPECT_EQ(StoreUrl(""), "postgresql://from@setting/db");
  settings.values.clear();
  EXPECT_EQ(StoreUrl(""), "");
  Settings = nullptr;
  EXPECT_EQ(StoreUrl(""), "");
  Settings = saved;
  if (environment) {
    setenv("KESTRIN_STORE", savedEnvironment.c_str(), 1);
  } else {
    unsetenv("KESTRIN_STORE");
  }
}

TEST(StoreUrl, TheLocalFileIsInTheDataFolderWhichIsMade) {
  TempDir dir;
  const std::string path = LocalStorePath(dir.path() + "/data");
  EXPECT_EQ(path, dir.path() + "/data/Kestrin/kestrin.db");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/data/Kestrin"));
  std::string reason;
  EXPECT_TRUE(Store::Open("", path, reason)) << reason;
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(ServerUrl, ParsesWhatLibpqTakes) {
  struct Case {
    const char* url;
    const char* user;
    const char* host;
    int port;
    const char* database;
    const char* options;
    const char* description;
  };
  const std::vector<Case> cases = {
      {"postgresql://kestrin@dbhost/line", "kestrin", "dbhost", 0, "line", "connect_timeout=3", "kestrin@dbhost/line"},
      {"postgres://kestrin@/line?host=/run/pg", "kestrin", "/run/pg", 0, "line", "connect_timeout=3",
       "kestrin@/line (socket /run/pg)"},
      {"postgresql://k%40x@db.example:5433/my%20db?connect_timeout=7&sslmode=require", "k@x", "db.example", 5433,
       "my db", "connect_timeout=7;sslmode=require", "k@x@db.example:5433/my db"},
      {"postgresql://[::1]:6000/l", "", "::1", 6000, "l", "connect_timeout=3", "[::1]:6000/l"},
      {"POSTGRESQL://h", "", "h", 0, "", "connect_timeout=3", "h/"},
      {"postgresql://", "", "", 0, "", "connect_timeout=3", "/"},
      {"postgresql:///line?host=%2Fvar%2Frun%2Fpostgresql&port=5432", "", "/var/run/postgresql", 5432, "line",
       "connect_timeout=3", "/line (socket /var/run/postgresql, port 5432)"},
      {"postgresql://h/db?dbname=other&user=u&port=7&", "u", "h", 7, "other", "connect_timeout=3", "u@h:7/other"},
  };
  for (const Case& c : cases) {
    ServerUrl server;
    std::string reason;
    ASSERT_TRUE(ParseServerUrl(c.url, server, reason)) << c.url << ": " << reason;
    EXPECT_EQ(server.user, c.user) << c.url;
    EXPECT_EQ(server.host, c.host) << c.url;
    EXPECT_EQ(server.port, c.port) << c.url;
    EXPECT_EQ(server.database, c.database) << c.url;
    EXPECT_EQ(server.ConnectOptions(), c.options) << c.url;
    EXPECT_EQ(server.Description(), c.description) << c.url;
  }
}

TEST(ServerUrl, AWrongUrlIsRefusedWithItsReason) {
  struct Case {
    std::string url;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"mysql://h/db", "must start with postgresql://"},
      {"/home/u/kestrin.db", "must start with postgresql://"},
      {"postgresql://kestrin:secret@h/db", "password file"},
      {"postgresql://kestrin:@h/db", "password file"},
      {"postgresql://h/db?password=secret", "password file"},
      {"postgresql://h:0/db", "port"},
      {"postgresql://h:70000/db", "port"},
      {"postgresql://h:x/db", "port"},
      {"postgresql://h:/db", "port"},
      {"postgresql://h/db?port=99999999999", "port"},
      {"postgresql://h/db?sslmode=maybe", "sslmode"},
      {"postgresql://h/db?colour=red", "\"colour\""},
      {"postgresql://h/db?host", "has no value"},
      {"postgresql://h/%zz", "percent escape"},
      {"postgresql://h/db%4", "percent escape"},
      {"postgresql://h1,h2/db", "several hosts"},
      {"postgresql://h/db?host=a,b", "several hosts"},
      {"postgresql://h/db%0Adrop", "control character"},
      {"postgresql://h/db?host=%00", "control character"},
      {"postgresql://[::1/db", "]"},
      {"postgresql://[::1]x/db", "IPv6"},
      {"postgresql://h/db?connect_timeout=0", "connect_timeout"},
      {"postgresql://h/db?connect_timeout=-1", "connect_timeout"},
      {"postgresql://h/" + std::string(5000, 'd'), "longer than"},
  };
  for (const Case& c : cases) {
    std::string reason;
    TempDir dir;
    EXPECT_FALSE(Store::Open(c.url, dir.path() + "/kestrin.db", reason)) << c.url;
    EXPECT_NE(reason.find(c.why), std::string::npos) << c.url << ": " << reason;
    EXPECT_EQ(reason.find("secret"), std::string::npos) << reason;
  }
}

// --- A server that does not answer, or goes away -------------------------------

TEST(StoreServer, AnUnreachableServerQueuesRecordsAndRefusesWhatNeedsIt) {
  TempDir dir;
  const std::string url = "postgresql://kestrin@/kestrin?host=" + dir.path() + "&port=5432";
  std::string reason;
  auto store = Store::Open(url, dir.path() + "/kestrin.db", reason);
  ASSERT_TRUE(store) << reason;
  EXPECT_EQ(store->SchemaVersion(), 0);
  ASSERT_TRUE(store->AddRecords({ProgramRecord("2026-12-11T08:00:00.000Z", "S", 1, 1, 1, "5")}, reason)) << reason;
  EXPECT_EQ(store->WaitingRecords(), 1u);
  EXPECT_FALSE(store->SendWaiting(reason));
  EXPECT_NE(reason.find("does not answer"), std::string::npos) << reason;
  reason.clear();
  EXPECT_FALSE(store->CreatePool({"p", 1, 4, ""}, reason));
  EXPECT_NE(reason.find("does not answer"), std::string::npos) << reason;
  SerialBlock block;
  EXPECT_FALSE(store->ReserveBlock("p", 1, Holder("S", 1, 1), block, reason));
  SerialAnswer answer;
  EXPECT_FALSE(store->LookUpSerial(5, answer, reason));
  std::vector<RunRecord> records;
  EXPECT_FALSE(store->Records({}, records, reason));
  // The queue survives the program.
  store.reset();
  store = Store::Open(url, dir.path() + "/kestrin.db", reason);
  ASSERT_TRUE(store) << reason;
  EXPECT_EQ(store->WaitingRecords(), 1u);
}

TEST(StoreServer, ARecordKeptNowhereIsReportedSo) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string url;
    const char* table;   // dropped behind the store's back
  };
  const std::vector<Case> cases = {
      {"SQLite without its records", "", "records"},
      {"an unreachable server and no queue", "postgresql://kestrin@/kestrin?host=" + dir.path() + "&port=5432",
       "queue"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.table + ".db";
    std::string reason;
    auto store = Store::Open(c.url, path, reason);
    ASSERT_TRUE(store) << reason;
    {
      RawDatabase raw("", path);
      raw.Exec(std::string("DROP TABLE ") + c.table);
    }
    reason.clear();
    EXPECT_FALSE(store->AddRecords({ProgramRecord("2026-12-11T08:00:00.000Z", "S", 1, 1, 1, "5")}, reason)) << c.name;
    EXPECT_NE(reason.find("no such table"), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(StoreServer, AServerThatRefusesIsNotQueuedFor) {
  std::string reason;
  ASSERT_TRUE(SharedServer().Start(reason)) << reason;
  TempDir dir;
  EXPECT_FALSE(Store::Open(UrlWithDatabase(SharedServer(), "no_such_database"), dir.path() + "/kestrin.db", reason));
  EXPECT_NE(reason.find("no_such_database"), std::string::npos) << reason;
  std::string url = SharedServer().Url();
  url.replace(url.find("kestrin@"), 8, "nobody@");
  EXPECT_FALSE(Store::Open(url, dir.path() + "/kestrin.db", reason));
  EXPECT_NE(reason.find("nobody"), std::string::npos) << reason;
}

TEST(StoreServer, WaitingRecordsArriveInOrderAndOnce) {
  PostgresServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(reason)) << reason;
  TempDir dir;
  const std::string local = dir.path() + "/kestrin.db";
  auto store = Store::Open(server.Url(), local, reason);
  ASSERT_TRUE(store) << reason;
  const auto record = [](int n) { return ProgramRecord("2026-12-11T08:00:00.000Z", "S", 1, 1, 1, std::to_string(n)); };
  ASSERT_TRUE(store->AddRecords({record(1)}, reason)) << reason;
  EXPECT_EQ(store->WaitingRecords(), 0u);

  // The connection breaks under the store: the rest wait.
  ASSERT_TRUE(server.Stop(reason)) << reason;
  ASSERT_TRUE(store->AddRecords({record(2), record(3)}, reason)) << reason;
  EXPECT_EQ(store->WaitingRecords(), 2u);
  std::vector<RunRecord> records;
  EXPECT_FALSE(store->Records({}, records, reason));
  ASSERT_TRUE(server.Start(reason)) << reason;
  ASSERT_TRUE(store->AddRecords({record(4)}, reason)) << reason;
  ASSERT_TRUE(store->SendWaiting(reason)) << reason;
  EXPECT_EQ(store->WaitingRecords(), 0u);

  // A record whose queue entry outlived its sending (the delete was lost) is stored once.
  {
    RawDatabase remote(server.Url(), "");
    const auto uid = remote.Rows("SELECT uid FROM records WHERE serial = '2'");
    ASSERT_EQ(uid.size(), 1u);
    RawDatabase queue("", local);
    QVariantList values{QString::fromStdString(uid[0])};
    for (const std::string& f : EarlierFields(record(2))) values << QString::fromStdString(f);
    queue.Exec("INSERT INTO queue (uid, time, station, line, address, programmer_type, firmware, slot, image, "
               "device_type, checksum, operation, port, result, code, serial, duration_ms, error_title, error_text) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               values);
  }
  EXPECT_EQ(store->WaitingRecords(), 1u);
  ASSERT_TRUE(store->SendWaiting(reason)) << reason;
  EXPECT_EQ(store->WaitingRecords(), 0u);
  RawDatabase remote(server.Url(), "");
  EXPECT_EQ(remote.Rows("SELECT serial FROM records ORDER BY id"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(StoreServer, EightStationsRideOutAServerStoppedInTheMiddle) {
  PostgresServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(reason)) << reason;
  TempDir dir;
  auto store = Store::Open(server.Url(), dir.path() + "/kestrin.db", reason);
  ASSERT_TRUE(store) << reason;
  ASSERT_TRUE(store->CreatePool({"line", 1, 4, ""}, reason)) << reason;
  constexpr int Stations = 8, Blocks = 200;
  std::vector<std::vector<std::string>> args;
  for (int i = 0; i < Stations; ++i)
    args.push_back({server.Url(), dir.path() + "/queue-" + std::to_string(i) + ".db", "line", std::to_string(Blocks),
                    std::to_string(i + 1), "station-" + std::to_string(i),
                    dir.path() + "/worker-" + std::to_string(i) + ".txt", "records"});
  const std::vector<pid_t> pids = StartWorkers(args);

  // Once the stations are under way, the server goes away for a moment.
  std::vector<SerialBlock> blocks;
  for (int i = 0; i < 3000; ++i) {
    if (store->Blocks("line", blocks, reason) && blocks.size() >= 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(blocks.size(), 200u);
  EXPECT_LT(blocks.size(), static_cast<size_t>(Stations * Blocks)) << "the stations were done before the stop";
  ASSERT_TRUE(server.Stop(reason)) << reason;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(server.Start(reason)) << reason;
  const std::vector<int> statuses = WaitWorkers(pids);

  size_t waitedAtMost = 0;
  uint64_t expectedNext = 1;
  for (int i = 0; i < Stations; ++i) {
    const WorkerReport report = ReadWorkerReport(dir.path() + "/worker-" + std::to_string(i) + ".txt");
    EXPECT_EQ(statuses[i], 0) << "station " << i << ": " << report.error;
    EXPECT_EQ(report.blocks.size(), static_cast<size_t>(Blocks));
    waitedAtMost = std::max(waitedAtMost, report.waited);
  }
  EXPECT_GT(waitedAtMost, 0u) << "no record waited for the server";
  ASSERT_TRUE(store->Blocks("line", blocks, reason)) << reason;
  std::vector<SerialPoolRecord> pools;
  ASSERT_TRUE(store->Pools(pools, reason)) << reason;
  ASSERT_EQ(pools.size(), 1u);
  // A reservation whose answer was lost with the server may have been
  // committed and tried again: its block stays, held and never handed out twice.
  ExpectBlocksTile(blocks, 1, pools[0].next);
  for (int i = 0; i < Stations; ++i) expectedNext += static_cast<uint64_t>(Blocks) * (i + 1);
  EXPECT_GE(pools[0].next, expectedNext);
  // Every station's records arrived, each once, in the order they were made.
  for (int i = 0; i < Stations; ++i) {
    RecordFilter filter;
    filter.station = "station-" + std::to_string(i);
    std::vector<RunRecord> records;
    ASSERT_TRUE(store->Records(filter, records, reason)) << reason;
    std::vector<std::string> serials, expected;
    for (const RunRecord& r : records) serials.push_back(r.serial);
    for (int n = Blocks - 1; n >= 0; --n) expected.push_back(std::to_string(n));
    EXPECT_EQ(serials, expected) << filter.station;
  }
}

}  // namespace
