// The program with its traceability store: loads that take serial blocks from
// a pool over the simulated line, the numbers a run wrote found again by
// serial number, blocks given back when their slot changes, refusals before
// anything is sent, and records a store did not take reported as lost.
// Against an SQLite file and against a throwaway PostgreSQL server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "automation/DdeLink.h"
#include "operations/RunLog.h"
#include "operations/Serialize.h"
#include "options/SerialState.h"
#include "sim/Line.h"
#include "state/Bindings.h"
#include "store/Store.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/HexText.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/SimLine.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Result = ProcessResult;

enum class Backend { SQLite, PostgreSQL };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

constexpr const char* Unit = "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200";

QJsonObject JsonOf(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size()))).object();
}

// kestrin-cli with the user's folders in a temporary one, its store there
// (SQLite) or on a server of its own (PostgreSQL).
class StoreUseTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    hex = dir.Write("board.hex", DataRecord(0, {0x10, 0x20}) + EndRecord());
    if (GetParam() == Backend::PostgreSQL) {
      server = std::make_unique<PostgresServer>();
      std::string reason;
      ASSERT_TRUE(server->Start(reason)) << reason;
      url = server->Url();
    }
  }

  Result Run(std::vector<std::string> args) {
    if (!url.empty() && args[0] != "serial" && args[0] != "images") {
      args.push_back("--store");
      args.push_back(url);
    }
    return RunProcess(KESTRIN_CLI_PATH, args, dir.path(),
                      "XDG_CONFIG_HOME='" + dir.path() + "' XDG_DATA_HOME='" + dir.path() + "' KESTRIN_STORE=");
  }
  Result Load(SimProcess& sim, int slot, const std::string& name, const std::vector<std::string>& more) {
    std::vector<std::string> args{"load", "--device", sim.linkPath(), "--address", "2", "--image",
                                  std::to_string(slot), "--device-type", "ATmega328P", "--file", hex, "--name", name};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  Result Pooled(SimProcess& sim, int slot, const std::string& name, const std::string& pool, int count) {
    return Load(sim, slot, name,
                {"--serial-memory", "flash", "--serial-address", "0x10", "--serial-pool", pool, "--count",
                 std::to_string(count)});
  }

  // The store as the program leaves it, opened in this process.
  std::unique_ptr<Store> OpenStore() {
    std::string reason;
    std::unique_ptr<Store> store = Store::Open(url, dir.path() + "/Kestrin/kestrin.db", reason);
    EXPECT_TRUE(store) << reason;
    return store;
  }
  std::vector<SerialBlock> Blocks(const std::string& pool) {
    std::vector<SerialBlock> blocks;
    std::string reason;
    if (std::unique_ptr<Store> store = OpenStore()) {
      EXPECT_TRUE(store->Blocks(pool, blocks, reason)) << reason;
    }
    std::sort(blocks.begin(), blocks.end(), [](const SerialBlock& a, const SerialBlock& b) { return a.first < b.first; });
    return blocks;
  }
  uint64_t PoolNext(const std::string& name) {
    std::vector<SerialPoolRecord> pools;
    std::string reason;
    if (std::unique_ptr<Store> store = OpenStore()) {
      EXPECT_TRUE(store->Pools(pools, reason)) << reason;
    }
    for (const SerialPoolRecord& pool : pools) {
      if (pool.name == name) return pool.next;
    }
    ADD_FAILURE() << "no pool " << name;
    return 0;
  }

  TempDir dir;
  std::string hex;
  std::unique_ptr<PostgresServer> server;
  std::string url;   // empty: the local SQLite file
};

TEST_P(StoreUseTest, PooledLoadStartsTheSlotAtItsBlockAndLogFindsEachPortsNumber) {
  SimProcess sim({"--programmer", Unit, "--target", "port=1,step=50", "--target", "port=2,step=50", "--target",
                  "port=3,step=50", "--target", "port=4,step=50"});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "line1", "--first", "5000", "--size", "4", "--note", "line 1"}).status, 0);
  // Another station took the first block already.
  {
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    SerialBlock taken;
    std::string reason;
    BlockHolder other;
    other.station = "station-b";
    ASSERT_TRUE(store->ReserveBlock("line1", 7, other, taken, reason)) << reason;
  }

  Result r = Pooled(sim, 1, "Board", "line1", 10);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Serial Numbers = 5007 to 5016 from pool line1\n"), std::string::npos) << r.out;
  const size_t at = r.out.find("Entire Image Checksum = ");
  ASSERT_NE(at, std::string::npos);
  const std::string checksum = r.out.substr(at + 24, 8);

  // The slot's record starts at the block, in the pool's size.
  r = Run({"serial", "--device", sim.linkPath(), "--address", "2", "--image", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("port 1")), "memory\tflash\naddress\t0x10\nsize\t4\norder\tlsb\nnext\t0000005007\t0x0000138F\n");
  const std::vector<SerialBlock> blocks = Blocks("line1");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].first, 5007u);
  EXPECT_EQ(blocks[1].count, 10u);
  EXPECT_EQ(blocks[1].holder.line, sim.linkPath());
  EXPECT_EQ(blocks[1].holder.address, 2);
  EXPECT_EQ(blocks[1].holder.slot, 1);
  EXPECT_EQ(blocks[1].holder.image, "Board");
  EXPECT_EQ(blocks[1].holder.checksum, checksum);
  EXPECT_EQ(PoolNext("line1"), 5017u);

  r = Run({"program", "--device", sim.linkPath(), "--address", "2", "--image", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    const std::string serial = std::to_string(5006 + port);
    r = Run({"log", "--serial", serial, "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const QJsonObject answer = JsonOf(r.out);
    EXPECT_EQ(answer["state"].toString(), "written");
    const QJsonObject record = answer["record"].toObject();
    EXPECT_EQ(record["operation"].toString(), "program");
    EXPECT_EQ(record["serial"].toString().toStdString(), serial);
    EXPECT_EQ(record["port"].toInt(), port);
    EXPECT_EQ(record["address"].toInt(), 2);
    EXPECT_EQ(record["slot"].toInt(), 1);
    EXPECT_EQ(record["image"].toString(), "Board");
    EXPECT_EQ(record["line"].toString().toStdString(), sim.linkPath());
  }
  // The rest of the block is held, not written; another station's block is not this one's.
  r = Run({"log", "--serial", "5011"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("serial number 5011 was never written: reserved, not used yet, pool line1, 5007 to 5016", 0),
            0u)
      << r.out;
  r = Run({"log", "--serial", "5003"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("reserved, not used yet, pool line1, 5000 to 5006"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("station-b"), std::string::npos) << r.out;
  r = Run({"log", "--serial", "4999"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "serial number 4999 was never written: never reserved\n");

  // The log's other filters read the same store.
  r = Run({"log", "--image", "Board", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray records =
      QJsonDocument::fromJson(QByteArray(r.out.data(), static_cast<qsizetype>(r.out.size()))).array();
  ASSERT_EQ(records.size(), 5);   // the load, then the four ports in order
  EXPECT_EQ(records[0].toObject()["operation"].toString(), "load");
  for (int port = 1; port <= 4; ++port) EXPECT_EQ(records[port].toObject()["port"].toInt(), port);
}

TEST_P(StoreUseTest, ArrayRunRecordsTheNumbersOfEachUnitsPassedPorts) {
  SimProcess sim({"--programmer", Unit, "--programmer", "address=5,type=6,fw=3.010,slots=4,slotsize=256,baud=115200",
                  "--target", "address=2,port=1,step=50", "--target", "address=2,port=2,step=50,result=18", "--target",
                  "address=5,port=1,step=50", "--target", "address=5,port=2,step=50,result=18"});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "p", "--first", "300", "--size", "4"}).status, 0);
  ASSERT_EQ(Pooled(sim, 1, "Two", "p", 5).status, 0);   // 300..304 at address 2
  Result r = Run({"load", "--device", sim.linkPath(), "--address", "5", "--image", "2", "--device-type", "ATmega328P",
                  "--file", hex, "--name", "Five", "--serial-memory", "flash", "--serial-address", "0x10",
                  "--serial-pool", "p", "--count", "5"});   // 305..309 at address 5
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"array", "--device", sim.linkPath(), "--run", "2:1:1,2", "--run", "5:2:1,2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;   // port 2 of each unit fails
  struct Expected {
    const char* serial;
    int address, port;
  };
  for (const Expected& e : {Expected{"300", 2, 1}, Expected{"305", 5, 1}}) {
    SCOPED_TRACE(e.serial);
    r = Run({"log", "--serial", e.serial, "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const QJsonObject record = JsonOf(r.out)["record"].toObject();
    EXPECT_EQ(record["address"].toInt(), e.address);
    EXPECT_EQ(record["port"].toInt(), e.port);
    EXPECT_EQ(record["result"].toString(), "Done");
  }
  // A failed port took no number into its record.
  for (const char* serial : {"301", "306"}) EXPECT_EQ(Run({"log", "--serial", serial}).status, 1) << serial;
}

TEST_P(StoreUseTest, AProjectNamesThePoolItsLoadsTakeNumbersFrom) {
  SimProcess sim({"--programmer", Unit});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "proj", "--first", "40", "--size", "2"}).status, 0);
  ASSERT_EQ(Run({"pool", "create", "other", "--first", "90", "--size", "2"}).status, 0);
  const std::string project = dir.Write("board.vrx", "\"Name: FromProject\"\r\n\"Family: ATmega\"\r\n"
                                                     "\"Device: ATmega328P\"\r\n\"Voltage: 165\"\r\n\"File0: " +
                                                         hex + "\"\r\n\"SerialPool: proj\"\r\n");
  const std::vector<std::string> load{"load", "--device", sim.linkPath(), "--address", "2", "--image", "1",
                                      "--project", project, "--serial-memory", "flash", "--serial-address", "10",
                                      "--count", "3"};
  Result r = Run(load);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Serial Numbers = 40 to 42 from pool proj"), std::string::npos) << r.out;
  // --serial-pool names another.
  std::vector<std::string> other = load;
  other.insert(other.end(), {"--serial-pool", "other"});
  r = Run(other);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Serial Numbers = 90 to 92 from pool other"), std::string::npos) << r.out;
}

TEST_P(StoreUseTest, SerialNumbersTheTwoReadsDisagreeOnAreNotRecorded) {
  // The first GetLastSerials reply comes back with port 2's low byte flipped.
  SimProcess sim({"--programmer", Unit, "--target", "port=1,step=50", "--target", "port=2,step=50", "--fault",
                  "kind=flip,command=0x0E,count=1,byte=8,bit=0"});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "p", "--first", "100", "--size", "2"}).status, 0);
  ASSERT_EQ(Pooled(sim, 1, "Two", "p", 4).status, 0);
  const Result r = Run({"program", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--ports", "1,2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sim.framesWithCode("0E"), 2);
  EXPECT_EQ(Run({"log", "--serial", "100"}).status, 0);
  const Result second = Run({"log", "--serial", "101"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("reserved, not used yet"), std::string::npos) << second.out;
}

TEST_P(StoreUseTest, LoadingAgainReadingIntoAndDeletingVoidTheRestOfTheSlotsBlock) {
  SimProcess sim({"--programmer", Unit, "--target", "port=1,step=50", "--target", "port=2,step=50", "--target",
                  "port=3,step=50", "--target", "port=4,step=50,read=6,memsize=64"});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "p", "--first", "1", "--size", "6"}).status, 0);
  ASSERT_EQ(Pooled(sim, 1, "First", "p", 10).status, 0);
  ASSERT_EQ(Run({"program", "--device", sim.linkPath(), "--address", "2", "--image", "1"}).status, 0);   // 1..4
  // A block in another slot stays as it is through all of this.
  ASSERT_EQ(Pooled(sim, 2, "Other", "p", 3).status, 0);   // 11..13

  Result r = Pooled(sim, 1, "Second", "p", 5);   // 14..18; 5..10 void
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"read-target", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--target-port", "4",
           "--device-type", "ATtiny10"});   // 14..18 void
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Pooled(sim, 1, "Third", "p", 2).status, 0);   // 19..20
  r = Run({"delete", "--device", sim.linkPath(), "--address", "2", "--image", "1"});   // 19..20 void
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<SerialBlock> blocks = Blocks("p");
  ASSERT_EQ(blocks.size(), 4u);
  struct Expected {
    uint64_t first, count;
    std::optional<uint64_t> voidFrom;
    const char* image;
  };
  const Expected expected[] = {{1, 10, 5, "First"}, {11, 3, std::nullopt, "Other"}, {14, 5, 14, "Second"},
                               {19, 2, 19, "Third"}};
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blocks[i].first, expected[i].first);
    EXPECT_EQ(blocks[i].count, expected[i].count);
    EXPECT_EQ(blocks[i].voidFrom, expected[i].voidFrom);
    EXPECT_EQ(blocks[i].holder.image, expected[i].image);
  }
  r = Run({"log", "--serial", "4"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = Run({"log", "--serial", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("was never written: reserved but void, pool p, 1 to 10"), std::string::npos) << r.out;
  r = Run({"log", "--serial", "12"});
  EXPECT_NE(r.out.find("reserved, not used yet, pool p, 11 to 13"), std::string::npos) << r.out;
  EXPECT_EQ(PoolNext("p"), 21u);
}

TEST_P(StoreUseTest, PoolThatCannotServeTheLoadIsRefusedBeforeAnythingIsSent) {
  SimProcess sim({"--programmer", Unit});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "small", "--first", "65530", "--size", "2"}).status, 0);
  const std::string odd = "x\"); DROP TABLE pools; --";
  ASSERT_EQ(Run({"pool", "create", odd, "--first", "65535", "--size", "2"}).status, 0);
  ASSERT_EQ(Run({"pool", "create", "wide", "--first", "1", "--size", "6"}).status, 0);
  // Selecting a fresh unit seals its security block once; a load refused for a missing file then sends the
  // selection alone, which is all a refused pooled load may send.
  ASSERT_EQ(Run({"images", "--device", sim.linkPath(), "--address", "2"}).status, 0);
  size_t before = sim.loggedFrames().size();
  ASSERT_EQ(Load(sim, 1, "X", {"--file", dir.path() + "/missing.hex"}).status, 3);
  const size_t selection = sim.loggedFrames().size() - before;

  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"past the size", {"--serial-memory", "flash", "--serial-address", "10", "--serial-pool", "small", "--count", "7"},
       "Error Code:  1524"},
      {"past the size by its block",
       {"--serial-memory", "flash", "--serial-address", "10", "--serial-pool", "small", "--serial-block", "100"},
       "Serial Pool \"small\" Used Up: 100 numbers from 65530 pass 65535"},
      {"a name with quotes and SQL, used up",
       {"--serial-memory", "flash", "--serial-address", "10", "--serial-pool", odd, "--count", "2"},
       "Error Code:  1524"},
      {"no such pool", {"--serial-memory", "flash", "--serial-address", "10", "--serial-pool", "none", "--count", "2"},
       "no serial pool named \"none\""},
      // Six bytes at 7FFC pass the end of the part's 32 KiB, where two would not.
      {"outside the device in the pool's size",
       {"--serial-memory", "flash", "--serial-address", "7FFC", "--serial-pool", "wide", "--count", "2"},
       "Serial Number Address Out of Range for Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    before = sim.loggedFrames().size();
    const Result r = Load(sim, 1, "X", c.options);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Image Load Complete"), std::string::npos);
    EXPECT_EQ(sim.loggedFrames().size() - before, selection);
  }
  EXPECT_EQ(sim.framesWithCode("0C"), 0);   // no WriteSerialization
  EXPECT_EQ(PoolNext("small"), 65530u);
  EXPECT_EQ(PoolNext(odd), 65535u);
  EXPECT_TRUE(Blocks("small").empty());
  EXPECT_EQ(PoolNext("wide"), 1u);

  // The last numbers fit: 65530..65535, and the pool is then used up.
  const Result r = Load(sim, 1, "Last", {"--serial-memory", "flash", "--serial-address", "10", "--serial-pool",
                                         "small", "--count", "6"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Serial Numbers = 65530 to 65535 from pool small"), std::string::npos) << r.out;
  EXPECT_EQ(sim.framesWithCode("0C"), 1);
}

TEST_P(StoreUseTest, BlocksTheStoreCannotVoidAreSaidAndTheOperationGoesOn) {
  SimProcess sim({"--programmer", Unit});
  ASSERT_TRUE(sim.ready());
  ASSERT_EQ(Run({"pool", "create", "p", "--first", "1", "--size", "4"}).status, 0);
  ASSERT_EQ(Pooled(sim, 1, "Board", "p", 5).status, 0);
  // The blocks go behind the program's back.
  const std::string rename = "ALTER TABLE blocks RENAME TO gone";
  if (GetParam() == Backend::SQLite) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
    db.setDatabaseName(QString::fromStdString(dir.path() + "/Kestrin/kestrin.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QString::fromStdString(rename)));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("behind");
  } else {
    std::string out, reason;
    ASSERT_TRUE(server->Sql(rename, out, reason)) << reason;
  }
  const Result r = Run({"delete", "--device", sim.linkPath(), "--address", "2", "--image", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Serial numbers not voided: "), std::string::npos) << r.err;
  EXPECT_EQ(Run({"images", "--device", sim.linkPath(), "--address", "2"}).out.find("Board"), std::string::npos);
}

TEST_P(StoreUseTest, StoreThatCannotBeOpenedLeavesTheRunNotLogged) {
  SimProcess sim({"--programmer", Unit, "--target", "port=1,step=50"});
  ASSERT_TRUE(sim.ready());
  std::string expected;
  if (GetParam() == Backend::SQLite) {
    std::filesystem::create_directories(dir.path() + "/Kestrin");
    std::ofstream(dir.path() + "/Kestrin/kestrin.db") << std::string(4096, 'x');   // no database
    expected = "SQLite " + dir.path() + "/Kestrin/kestrin.db: ";
  } else {
    url = "postgresql://kestrin@/no_such_database?host=" + server->SocketFolder();
    expected = "no_such_database";
  }
  ASSERT_EQ(Load(sim, 1, "Board", {}).status, 0);
  const Result r = Run({"program", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--ports", "1",
                        "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const QJsonObject runLog = JsonOf(r.out)["runLog"].toObject();
  EXPECT_FALSE(runLog["written"].toBool());
  EXPECT_NE(runLog["error"].toString().toStdString().find(expected), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Run log not written: "), std::string::npos) << r.err;
  // The files still have it.
  std::string month;
  for (const std::string& file : RunLogFiles(dir.path() + "/Kestrin")) month += ReadWholeFile(file);
  EXPECT_NE(month.find(",program,1,Done,"), std::string::npos) << month;

  // Commands that cannot go on without the store say why and exit 3.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"log"},
                                               std::vector<std::string>{"log", "--serial", "1"},
                                               std::vector<std::string>{"pool", "list"}}) {
    const Result failed = Run(args);
    EXPECT_EQ(failed.status, 3) << args[0];
    EXPECT_NE(failed.err.find(expected), std::string::npos) << failed.err;
  }
}

// The server goes away between two commands: the run goes on, its records
// wait in the station's file and are counted, and the next command sends them.
TEST(StoreUseServerAwayTest, RecordsWaitForTheServerAndGoWithTheNextCommand) {
  TempDir dir;
  PostgresServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(reason)) << reason;
  SimProcess sim({"--programmer", Unit, "--target", "port=1,step=50", "--target", "port=2,step=50"});
  ASSERT_TRUE(sim.ready());
  const std::string environment =
      "XDG_CONFIG_HOME='" + dir.path() + "' XDG_DATA_HOME='" + dir.path() + "' KESTRIN_STORE='" + server.Url() + "'";
  auto run = [&](const std::vector<std::string>& args) { return RunProcess(KESTRIN_CLI_PATH, args, dir.path(), environment); };
  const std::string hex = dir.Write("board.hex", DataRecord(0, {0x10, 0x20}) + EndRecord());
  ASSERT_EQ(run({"pool", "create", "p", "--first", "10", "--size", "4"}).status, 0);
  ASSERT_EQ(run({"load", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--device-type", "ATmega328P",
                 "--file", hex, "--serial-memory", "flash", "--serial-address", "10", "--serial-pool", "p", "--count",
                 "4"}).status,
            0);

  ASSERT_TRUE(server.Stop(reason)) << reason;
  Result r = run({"program", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--ports", "1,2", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const QJsonObject runLog = JsonOf(r.out)["runLog"].toObject();
  EXPECT_TRUE(runLog["written"].toBool()) << r.out;   // waiting is not lost
  EXPECT_EQ(runLog["waiting"].toInt(), 2) << r.out;
  EXPECT_NE(r.err.find("Run log: 2 records waiting for PostgreSQL "), std::string::npos) << r.err;
  EXPECT_EQ(run({"log", "--serial", "11"}).status, 3);   // the answer needs the server

  ASSERT_TRUE(server.Start(reason)) << reason;
  r = run({"log", "--serial", "11", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(JsonOf(r.out)["record"].toObject()["port"].toInt(), 2);
  std::string out;
  ASSERT_TRUE(server.Sql("SELECT count(*) FROM records WHERE operation = 'program'", out, reason)) << reason;
  EXPECT_EQ(out, "2\n");   // each once
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreUseTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

// In this process: the run log with a store beside its files.
class RunLogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLogFolder = dir.path() + "/log";
    std::string reason;
    store = Store::Open("", dir.path() + "/kestrin.db", reason);
    ASSERT_TRUE(store) << reason;
    RunLogStore = store.get();
  }
  void TearDown() override { RunLogStore = nullptr; }

  static RunRecord Record(const std::string& time, int port, const std::string& serial) {
    RunRecord r;
    r.time = time;
    r.station = "s1";
    r.operation = "program";
    r.port = port;
    r.result = "Done";
    r.serial = serial;
    return r;
  }
  std::vector<RunRecord> Stored() {
    std::vector<RunRecord> records;
    std::string reason;
    EXPECT_TRUE(store->Records(RecordFilter{}, records, reason)) << reason;
    std::sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
      return a.time != b.time ? a.time < b.time : a.port < b.port;
    });
    return records;
  }

  FakePlatform platform;
  TempDir dir;
  std::unique_ptr<Store> store;
};

TEST_F(RunLogStoreTest, RecordsGoToTheStoreAndTheFilesAlike) {
  AppendRunRecords({Record("2026-12-10T08:00:00.000Z", 1, "42"), Record("2026-12-10T08:00:00.000Z", 2, "43")});
  const std::vector<RunRecord> records = Stored();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].serial, "43");
  size_t inFile = 0;
  ReadRunLogFile(RunLogFolder + "/runs-2026-12.csv", [&](const RunRecord&) { ++inFile; });
  EXPECT_EQ(inFile, 2u);
  EXPECT_TRUE(RunLogLost.empty()) << RunLogLost;
}

TEST_F(RunLogStoreTest, RecordsTheStoreRefusesAreReportedOnceAndStillReachTheFiles) {
  // The table goes behind the store's back.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
    db.setDatabaseName(QString::fromStdString(dir.path() + "/kestrin.db"));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("ALTER TABLE records RENAME TO gone"));
    db.close();
  }
  QSqlDatabase::removeDatabase("behind");
  AppendRunRecords({Record("2026-12-10T08:00:00.000Z", 1, "42")});
  const std::string prefix = "Run log not written: " + store->Description() + ": ";
  EXPECT_EQ(platform.window.panels["Status"].rfind(prefix, 0), 0u) << platform.window.panels["Status"];
  EXPECT_EQ(RunLogLost.rfind(store->Description() + ": ", 0), 0u) << RunLogLost;
  EXPECT_TRUE(RunLogTried);
  platform.window.panels["Status"] = "";
  AppendRunRecords({Record("2026-12-10T08:01:00.000Z", 1, "43")});
  EXPECT_EQ(platform.window.panels["Status"], "");   // said once
  size_t inFile = 0;
  ReadRunLogFile(RunLogFolder + "/runs-2026-12.csv", [&](const RunRecord&) { ++inFile; });
  EXPECT_EQ(inFile, 2u);
}

TEST_F(RunLogStoreTest, TheRunLogWindowShowsEveryStationsNewestRecordsFromTheStore) {
  RunRecord other = Record("2026-12-10T09:00:00.000Z", 0, "");
  other.station = "s2";
  std::string reason;
  ASSERT_TRUE(store->AddRecords({other}, reason)) << reason;   // another station's: not in this one's files
  AppendRunRecords({Record("2026-12-10T08:00:00.000Z", 1, "1"), Record("2026-12-10T08:00:00.000Z", 2, "2"),
                    Record("2026-12-10T10:00:00.000Z", 1, "3")});
  const auto now = std::chrono::system_clock::now();
  std::vector<RunRecord> shown = LatestLoggedRecords(3, now);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].serial, "3");
  EXPECT_EQ(shown[1].station, "s2");
  EXPECT_EQ(shown[2].time, "2026-12-10T08:00:00.000Z");
  shown = LatestLoggedRecords(10, now);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2].port, 1);   // the ports of a run in order
  EXPECT_EQ(shown[3].port, 2);
}

// Records wait in the local file while the server is away, the status bar
// counts them, and they go when it answers again.
TEST(RunLogServerTest, WaitingRecordsAreCountedInTheStatusBarAndSentWhenTheServerIsBack) {
  FakePlatform platform;
  TempDir dir;
  PostgresServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(reason)) << reason;
  std::unique_ptr<Store> store = Store::Open(server.Url(), dir.path() + "/queue.db", reason);
  ASSERT_TRUE(store) << reason;
  RunLogStore = store.get();
  RunRecord record;
  record.time = "2026-12-10T08:00:00.000Z";
  record.operation = "program";
  record.port = 1;
  record.serial = "77";
  ASSERT_TRUE(server.Stop(reason)) << reason;
  AppendRunRecords({record, record});
  const std::string waiting = "Run log: 2 records waiting for " + store->Description();
  EXPECT_EQ(platform.window.panels["Status"], waiting);
  EXPECT_TRUE(RunLogLost.empty()) << RunLogLost;   // waiting is not lost
  SendWaitingRunRecords();                          // the server is still away
  EXPECT_EQ(platform.window.panels["Status"], waiting);

  ASSERT_TRUE(server.Start(reason)) << reason;
  SendWaitingRunRecords();
  EXPECT_EQ(platform.window.panels["Status"], "Run log: every record sent to " + store->Description());
  std::string out;
  ASSERT_TRUE(server.Sql("SELECT count(*) FROM records WHERE serial = '77'", out, reason)) << reason;
  EXPECT_EQ(out, "2\n");
  RunLogStore = nullptr;
}

TEST_F(RunLogStoreTest, ANewStoreTakesTheMonthlyFilesOnce) {
  RunLogStore = nullptr;   // written before the store existed
  AppendRunRecords({Record("2026-11-30T23:59:59.000Z", 1, "7")});
  AppendRunRecords({Record("2026-12-01T00:00:00.000Z", 1, "8"), Record("2026-12-01T00:00:00.000Z", 2, "9")});
  // A damaged line among them is skipped and counted.
  std::ofstream(RunLogFolder + "/runs-2026-12.csv", std::ios::app | std::ios::binary) << "2026-12-02T00:00,torn\r\n";
  size_t imported = 0, skipped = 0;
  std::string reason;
  ASSERT_TRUE(ImportRunLogFiles(*store, RunLogFolder, imported, skipped, reason)) << reason;
  EXPECT_EQ(imported, 3u);
  EXPECT_EQ(skipped, 1u);
  ASSERT_TRUE(ImportRunLogFiles(*store, RunLogFolder, imported, skipped, reason)) << reason;
  EXPECT_EQ(imported, 0u);
  const std::vector<RunRecord> records = Stored();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].serial, "7");
  EXPECT_EQ(records[2].serial, "9");
}

// Automation on the in-process line: LoadImage takes its block from the pool
// the serialization settings name, and a Program run's passed ports carry
// their numbers into the store once PortStatus finds the run complete.
TEST(AutomationPool, LoadImageTakesABlockAndProgramRecordsThePortsNumbers) {
  FakePlatform platform;
  vrxsim::Line line;
  ConnectSimLine(platform.port, line);
  platform.events.OnTick = [&] { line.advance(platform.port.nowMs); };
  TempDir dir;
  AppPath = dir.path();
  dir.Write("device.inf", "Type,Family,Device,Flash,Blank,DevId,FileType,VMin,VMax,Flags\r\n"
                          "6,ATmega,mega,4096,255,9,HEX,1.8,5.5,1040\r\n");
  const std::string hex = dir.Write("a.hex", DataRecord(0, {1, 2}) + EndRecord());
  vrxsim::UnitConfig unitConfig;
  unitConfig.address = 3;
  vrxsim::Unit& unit = line.addUnit(unitConfig);
  std::string reason;
  std::unique_ptr<Store> store = Store::Open("", dir.path() + "/kestrin.db", reason);
  ASSERT_TRUE(store) << reason;
  RunLogStore = store.get();
  SerialPoolRecord pool;
  pool.name = "auto";
  pool.next = 700;
  pool.sizeBytes = 4;
  ASSERT_TRUE(store->CreatePool(pool, reason)) << reason;

  DdeLink link;
  link.Execute("FindProgrammers");
  ASSERT_EQ(link.Execute("Select|3"), "Select|Success|\r\n");
  SerialMemory = 1;
  SerialAddress = 0x10;
  SerialPool = "auto";
  ASSERT_EQ(link.Execute("ImageProtect|0|3"), "ImageProtect|Success|\r\n");
  ASSERT_EQ(link.Execute("LoadImage|1|Auto|" + hex + "|mega|3.3|0|0||"), "LoadImage|Success|\r\n");
  const std::vector<uint8_t> record = unit.serialRecord(0);
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(record[1] & 0x7F, 4);                 // the pool's size
  EXPECT_EQ(record[6] | record[7] << 8, 700);     // the block's first number
  std::vector<SerialBlock> blocks;
  ASSERT_TRUE(store->Blocks("auto", blocks, reason)) << reason;
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].count, 3u);
  EXPECT_EQ(blocks[0].holder.image, "Auto");

  ASSERT_EQ(link.Execute("Program|1|12"), "Program|Success|\r\n");
  platform.port.nowMs += 5000;
  line.advance(platform.port.nowMs);
  ASSERT_NE(link.Execute("PortStatus").find("|Complete|"), std::string::npos);
  for (uint64_t serial : {700, 701}) {
    SerialAnswer answer;
    ASSERT_TRUE(store->LookUpSerial(serial, answer, reason)) << reason;
    ASSERT_EQ(answer.kind, SerialAnswer::Kind::Written) << serial;
    ASSERT_TRUE(answer.record);
    EXPECT_EQ(answer.record->operation, "program");
    EXPECT_EQ(answer.record->port, static_cast<int>(serial - 699));
    EXPECT_EQ(answer.record->address, 3);
  }
  SerialAnswer unused;
  ASSERT_TRUE(store->LookUpSerial(702, unused, reason)) << reason;
  EXPECT_EQ(unused.kind, SerialAnswer::Kind::Reserved);
  RunLogStore = nullptr;
}

TEST(LastSerialDecimal, TheReplyLeastSignificantByteFirst) {
  const struct {
    const char* reply;
    const char* decimal;
  } cases[] = {{"E80300000000", "1000"}, {"FFFFFFFFFFFF", "281474976710655"}, {"000000000000", "0"},
               {"0100", "1"},           {"", ""},                           {"E8030", ""},
               {"E8G300000000", ""},    {"112233445566778899", ""}};
  for (const auto& c : cases) EXPECT_EQ(LastSerialDecimal(c.reply), c.decimal) << c.reply;
}

}  // namespace
