// How many run records a second does the store take, into its SQLite file
// and into a PostgreSQL server, and how many serial blocks a second do eight
// stations reserve from one pool at once?
//
// Records go in one AddRecords call each, as the run log hands them over
// (one transaction each). Each is set against a peer measured in the same
// run: a bare INSERT of the same columns through the same Qt driver, one
// transaction a row, with nothing else around it. Reservations are made by
// eight store_worker processes at once (200 blocks each), set against one
// process reserving the same number alone. The PostgreSQL server is a
// throwaway one with fsync and synchronous commit on, as a real server has
// them, on a Unix socket. It says whether the store takes at least 500
// records a second into PostgreSQL, and how far both are above what a line
// of 50 stations needs.
//
//   store_bench [--records N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/ServerUrl.h"
#include "store/Store.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GoalRecordsPerSecond = 500.0;   // into PostgreSQL
// A line of 50 stations, each ending a four-port run every 5 s: 4 records each.
constexpr double LineStations = 50, RunSeconds = 5, RecordsPerRun = 4;
constexpr double LineNeed = LineStations * RecordsPerRun / RunSeconds;
// ... and loading a new block at most once a minute each.
constexpr double LineReservationNeed = LineStations / 60.0;
constexpr int Stations = 8, BlocksPerStation = 200;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

RunRecord Record(int n) {
  RunRecord r;
  r.time = "2026-12-11T08:00:00.000Z";
  r.station = "bench";
  r.line = "/dev/ttyUSB0";
  r.address = 1;
  r.programmerType = "VRX-4";
  r.firmware = "3.10";
  r.slot = 1;
  r.image = "motor";
  r.deviceType = "ATmega328P";
  r.checksum = "0001A2F3";
  r.operation = "program";
  r.port = 1 + n % 4;
  r.result = "Done";
  r.serial = std::to_string(100000 + n);
  r.durationMs = 1200;
  return r;
}

// Records a second through the store; negative when it failed.
double StoreRecords(const std::string& url, const std::string& local, int count) {
  std::string reason;
  std::unique_ptr<Store> store = Store::Open(url, local, reason);
  if (!store) {
    std::fprintf(stderr, "store_bench: %s\n", reason.c_str());
    return -1;
  }
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!store->AddRecords({Record(i)}, reason)) {
      std::fprintf(stderr, "store_bench: %s\n", reason.c_str());
      return -1;
    }
  }
  const double seconds = Seconds(Clock::now() - start);
  if (store->WaitingRecords() != 0) {
    std::fprintf(stderr, "store_bench: records waited for the server\n");
    return -1;
  }
  return count / seconds;
}

// The peer: the same columns inserted bare through the same driver, one
// transaction (autocommit) a row, into a table of its own, by one statement
// prepared once.
double BareRecords(QSqlDatabase db, int count) {
  if (!db.open()) {
    std::fprintf(stderr, "store_bench: %s\n", db.lastError().text().toStdString().c_str());
    return -1;
  }
  QSqlQuery query(db);
  // The SQLite file journals as the store's does.
  if (db.driverName() == "QSQLITE") query.exec("PRAGMA journal_mode=WAL");
  if (!query.exec("CREATE TABLE bare (time TEXT, station TEXT, line TEXT, address INTEGER, programmer_type TEXT, "
                  "firmware TEXT, slot INTEGER, image TEXT, device_type TEXT, checksum TEXT, operation TEXT, "
                  "port INTEGER, result TEXT, code INTEGER, serial TEXT, duration_ms BIGINT, error_title TEXT, "
                  "error_text TEXT)") ||
      !query.prepare("INSERT INTO bare VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
    std::fprintf(stderr, "store_bench: %s\n", query.lastError().text().toStdString().c_str());
    return -1;
  }
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const RunRecord r = Record(i);
    const QVariantList values = {QString::fromStdString(r.time), QString::fromStdString(r.station),
                                 QString::fromStdString(r.line), r.address, QString::fromStdString(r.programmerType),
                                 QString::fromStdString(r.firmware), r.slot, QString::fromStdString(r.image),
                                 QString::fromStdString(r.deviceType), QString::fromStdString(r.checksum),
                                 QString::fromStdString(r.operation), r.port, QString::fromStdString(r.result), r.code,
                                 QString::fromStdString(r.serial), static_cast<qlonglong>(r.durationMs), QString(""),
                                 QString("")};
    for (int v = 0; v < values.size(); ++v) query.bindValue(v, values[v]);
    if (!query.exec()) {
      std::fprintf(stderr, "store_bench: %s\n", query.lastError().text().toStdString().c_str());
      return -1;
    }
  }
  return count / Seconds(Clock::now() - start);
}

// Reservations a second by `stations` store_worker processes at once, each
// reserving `blocks` blocks; negative when one failed.
double Reservations(const std::string& url, const std::string& folder, const std::string& pool, int stations,
                    int blocks) {
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int i = 0; i < stations; ++i) {
    std::vector<std::string> argv = {STORE_WORKER_PATH,
                                     url.empty() ? "-" : url,
                                     url.empty() ? folder + "/kestrin.db" : folder + "/queue-" + std::to_string(i) + ".db",
                                     pool,
                                     std::to_string(blocks),
                                     "10",
                                     pool + "-station-" + std::to_string(i),
                                     folder + "/" + pool + "-" + std::to_string(i) + ".txt"};
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    ok = ok && pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double seconds = Seconds(Clock::now() - start);
  if (!ok) std::fprintf(stderr, "store_bench: a station's reservations failed (see %s)\n", folder.c_str());
  return ok ? stations * blocks / seconds : -1;
}

bool MakePools(const std::string& url, const std::string& local) {
  std::string reason;
  std::unique_ptr<Store> store = Store::Open(url, local, reason);
  bool ok = store && store->CreatePool({"eight", 1, 4, ""}, reason) && store->CreatePool({"one", 1, 4, ""}, reason);
  if (!ok) std::fprintf(stderr, "store_bench: %s\n", reason.c_str());
  return ok;
}

struct Measured {
  const char* name;
  double records = -1, bare = -1, eight = -1, one = -1;
};

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--records") == 0) count = std::max(1, std::atoi(argv[++i]));

  PostgresServer::Options durable;
  durable.durable = true;
  PostgresServer server(durable);
  std::string reason;
  if (!server.Start(reason)) {
    std::fprintf(stderr, "store_bench: %s\n", reason.c_str());
    return 1;
  }
  std::string out;
  if (!server.Sql("CREATE DATABASE bare", out, reason)) {
    std::fprintf(stderr, "store_bench: %s\n", reason.c_str());
    return 1;
  }
  ServerUrl bareUrl;
  ParseServerUrl(server.Url(), bareUrl, reason);

  TempDir dir;
  Measured sqlite{"SQLite"}, postgres{"PostgreSQL"};
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bare-sqlite");
    db.setDatabaseName(QString::fromStdString(dir.path() + "/bare.db"));
    sqlite.bare = BareRecords(db, count);
    db.close();
  }
  QSqlDatabase::removeDatabase("bare-sqlite");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "bare-psql");
    db.setHostName(QString::fromStdString(bareUrl.host));
    db.setPort(bareUrl.port);
    db.setUserName(QString::fromStdString(bareUrl.user));
    db.setDatabaseName("bare");
    postgres.bare = BareRecords(db, count);
    db.close();
  }
  QSqlDatabase::removeDatabase("bare-psql");

  sqlite.records = StoreRecords("", dir.path() + "/kestrin.db", count);
  postgres.records = StoreRecords(server.Url(), dir.path() + "/queue.db", count);
  if (MakePools("", dir.path() + "/kestrin.db")) {
    sqlite.eight = Reservations("", dir.path(), "eight", Stations, BlocksPerStation);
    sqlite.one = Reservations("", dir.path(), "one", 1, Stations * BlocksPerStation);
  }
  if (MakePools(server.Url(), dir.path() + "/queue.db")) {
    postgres.eight = Reservations(server.Url(), dir.path(), "eight", Stations, BlocksPerStation);
    postgres.one = Reservations(server.Url(), dir.path(), "one", 1, Stations * BlocksPerStation);
  }

  std::printf("Store, %d records one transaction each; %d stations x %d reservations at once\n", count, Stations,
              BlocksPerStation);
  std::printf("\n  %-12s %12s %12s %10s %14s %12s %12s %10s %14s\n", "database", "records/s", "bare/s", "x bare",
              "x line need", "8 stations/s", "1 alone/s", "x alone", "x line need");
  bool ok = true;
  for (const Measured& m : {sqlite, postgres}) {
    ok = ok && m.records > 0 && m.bare > 0 && m.eight > 0 && m.one > 0;
    std::printf("  %-12s %12.0f %12.0f %9.2fx %13.0fx %12.0f %12.0f %9.2fx %13.0fx\n", m.name, m.records, m.bare,
                m.records / m.bare, m.records / LineNeed, m.eight, m.one, m.eight / m.one,
                m.eight / LineReservationNeed);
  }
  std::printf("\n  A line of %.0f stations, one %.0f-port run each every %.0f s, makes %.0f records/s and at most\n"
              "  %.1f reservations/s (a new block once a minute each).\n",
              LineStations, RecordsPerRun, RunSeconds, LineNeed, LineReservationNeed);
  std::printf("  The server runs with fsync and synchronous commit on, on a Unix socket of this machine.\n");
  if (!ok) {
    std::printf("\nFAILED: a measurement did not complete\n");
    return 1;
  }
  std::printf("\n  Records into PostgreSQL: %.0f/s: the %.0f/s goal is %s.\n", postgres.records, GoalRecordsPerSecond,
              postgres.records >= GoalRecordsPerSecond ? "met" : "NOT met");
  return 0;
}
