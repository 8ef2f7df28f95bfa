// The commands that read and keep the traceability store: log (the records,
// and what became of a serial number) and pool (the serial pools).
#include <QJsonDocument>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/CliCommandTable.h"
#include "cli/CliCommands.h"
#include "cli/CliJson.h"
#include "cli/CliStore.h"
#include "cli/CliSupport.h"
#include "operations/RunLog.h"
#include "options/Serialization.h"
#include "store/Store.h"

const char* const LogDetails =
    "  Prints the records of the traceability store (every program, verify, load,\n"
    "  read, save, delete, upgrade and configuration operation of every station\n"
    "  that writes to it), oldest first: a header line, then one tab-separated line\n"
    "  per record; tabs, line ends and backslashes in a field are written as \\t,\n"
    "  \\r, \\n and \\\\. --image, --station and --since (a UTC day YYYY-MM-DD, or a\n"
    "  UTC time 2026-12-10T20:51:26Z) keep the records that match all of them. With\n"
    "  --json, one JSON array of record objects instead.\n"
    "  --serial N prints the one record that wrote serial number N, or says that it\n"
    "  was never written: reserved but void, reserved and not used yet, or never\n"
    "  reserved (exit status 1). A store that cannot be read exits 3.\n";

const char* const PoolDetails =
    "  Serial pools of the traceability store, from which loads take blocks of\n"
    "  serial numbers no two stations share (load --serial-pool NAME).\n"
    "  pool create NAME makes a pool whose first block starts at --first N\n"
    "  (decimal, or hexadecimal with 0x), of numbers --size 2, 4 or 6 bytes long,\n"
    "  with a note. pool list prints one tab-separated line per pool after a\n"
    "  header: name, next number, size in bytes, numbers left, note.\n";

namespace {

std::unique_ptr<Store> OpenedStore;
bool StoreTried = false;
std::string StoreFailure;

// A URL as a message may show it: without the password of its user part.
std::string WithoutPassword(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t start = scheme + 3;
  const size_t at = url.find('@', start);
  const size_t slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

void PrintTabLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + ListedCell(fields[i]);
  line += "\n";
  std::fputs(line.c_str(), stdout);
}

int StoreFailed(const std::string& reason) {
  std::fprintf(stderr, "kestrin-cli: %s\n", reason.c_str());
  return ExitFailed;
}

// The store for a command that cannot go on without it.
Store* NeededStore(const CliCommonValues& options) {
  std::string reason;
  Store* store = CommandStore(options, reason);
  if (!store) StoreFailed(reason);
  return store;
}

std::string StoreError(Store& store, const std::string& reason) { return StoreLoss(store.Description(), reason); }

bool Digits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A UTC day "2026-12-10", or a UTC time "2026-12-10T20:51", with seconds,
// milliseconds and "Z" as they come.
bool ValidSince(const std::string& text) {
  if (!Digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2)) {
    return false;
  }
  const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (text.size() == 10) return true;
  std::string time = text.substr(10);
  if (time.back() == 'Z') time.pop_back();
  if (time.size() < 6 || time[0] != 'T' || !Digits(time, 1, 2) || time[3] != ':' || !Digits(time, 4, 2)) return false;
  if (std::stoi(time.substr(1, 2)) > 23 || std::stoi(time.substr(4, 2)) > 59) return false;
  if (time.size() == 6) return true;
  if (time.size() < 9 || time[6] != ':' || !Digits(time, 7, 2) || std::stoi(time.substr(7, 2)) > 59) return false;
  if (time.size() == 9) return true;
  return time.size() == 13 && time[9] == '.' && Digits(time, 10, 3);
}

// A serial number: decimal, or hexadecimal with 0x; at most 48 bits.
bool ParseSerial(const std::string& text, uint64_t& value) {
  long long parsed = 0;
  if (!ParseNumber(text, parsed) || parsed < 0 || static_cast<uint64_t>(parsed) > SerialLimit(6)) return false;
  value = static_cast<uint64_t>(parsed);
  return true;
}
bool ValidSerial(const std::string& text) {
  uint64_t value = 0;
  return ParseSerial(text, value);
}

// A pool name: printable, one line, at most 64 bytes.
bool ValidPoolName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

QJsonObject BlockJson(const SerialBlock& block) {
  QJsonObject json;
  json["pool"] = JsonText(block.pool);
  json["first"] = static_cast<qint64>(block.first);
  json["last"] = static_cast<qint64>(block.first + block.count - 1);
  if (block.voidFrom) json["voidFrom"] = static_cast<qint64>(*block.voidFrom);
  json["station"] = JsonText(block.holder.station);
  json["line"] = JsonText(block.holder.line);
  json["address"] = block.holder.address;
  json["slot"] = block.holder.slot;
  json["image"] = JsonText(block.holder.image);
  json["checksum"] = JsonText(block.holder.checksum);
  json["time"] = JsonText(block.time);
  return json;
}

// "pool line1, 1000 to 1999, reserved 2026-12-10T20:51:26.123Z for station s1 /dev/ttyUSB0 address 1 slot 2 (image App)"
std::string BlockText(const SerialBlock& block) {
  return "pool " + block.pool + ", " + std::to_string(block.first) + " to " +
         std::to_string(block.first + block.count - 1) + ", reserved " + block.time + " for station " +
         block.holder.station + " " + block.holder.line + " address " + std::to_string(block.holder.address) +
         " slot " + std::to_string(block.holder.slot) + " (image " + block.holder.image + ")";
}

struct LogValues : CliCommonValues {
  std::string serial;
  std::string image;
  std::string station;
  std::string since;                    // a UTC day or time
  bool json = false;
};

struct PoolValues : CliCommonValues {
  std::string first;
  int size = 0;
  std::string note;
  bool json = false;
};

int SerialAnswerCommand(Store& store, const LogValues& options) {
  uint64_t serial = 0;
  ParseSerial(options.serial, serial);
  SerialAnswer answer;
  std::string reason;
  if (!store.LookUpSerial(serial, answer, reason)) return StoreFailed(StoreError(store, reason));
  const bool written = answer.kind == SerialAnswer::Kind::Written && answer.record;
  const char* state = written                                        ? "written"
                      : answer.kind == SerialAnswer::Kind::Void      ? "void"
                      : answer.kind == SerialAnswer::Kind::Reserved  ? "reserved"
                                                                     : "never reserved";
  if (options.json) {
    QJsonObject document;
    document["serial"] = static_cast<qint64>(serial);
    document["written"] = written;
    document["state"] = state;
    if (written) {
      const std::string json = RunRecordJson(*answer.record);
      const QJsonObject record = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size()))).object();
      document["record"] = record;
    }
    if (answer.block) document["block"] = BlockJson(*answer.block);
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return written ? ExitOk : ExitTargetFailed;
  }
  if (written) {
    PrintTabLine(RunLogColumns());
    PrintTabLine(RunRecordFields(*answer.record));
    return ExitOk;
  }
  std::string text = "serial number " + std::to_string(serial) + " was never written: ";
  if (!answer.block) {
    text += "never reserved";
  } else {
    text += (answer.kind == SerialAnswer::Kind::Void ? "reserved but void, " : "reserved, not used yet, ") +
            BlockText(*answer.block);
  }
  std::printf("%s\n", text.c_str());
  return ExitTargetFailed;
}

int LogCommand(const LogValues& options) {
  if (!options.arguments.empty()) {
    return UsageError("log", "log takes options only, not " + options.arguments[0]);
  }
  if (!options.serial.empty() && (!options.image.empty() || !options.station.empty() || !options.since.empty())) {
    return UsageError("log", "--serial names one record: no --image, --station or --since with it");
  }
  Store* store = NeededStore(options);
  if (!store) return ExitFailed;
  if (!options.serial.empty()) return SerialAnswerCommand(*store, options);
  RecordFilter filter;
  filter.image = options.image;
  filter.station = options.station;
  filter.since = options.since;
  std::vector<RunRecord> records;
  std::string reason;
  if (!store->Records(filter, records, reason)) return StoreFailed(StoreError(*store, reason));
  // Oldest first; the ports of a run in port order.
  std::stable_sort(records.begin(), records.end(), [](const RunRecord& a, const RunRecord& b) {
    return a.time != b.time ? a.time < b.time : a.port < b.port;
  });
  if (options.json) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < records.size(); ++i) {
      std::fputs(i == 0 ? "\n" : ",\n", stdout);
      std::fputs(RunRecordJson(records[i]).c_str(), stdout);
    }
    std::fputs(records.empty() ? "]\n" : "\n]\n", stdout);
  } else {
    PrintTabLine(RunLogColumns());
    for (const RunRecord& record : records) PrintTabLine(RunRecordFields(record));
  }
  std::fflush(stdout);
  return ExitOk;
}

int PoolCreate(Store& store, const PoolValues& options) {
  if (options.arguments.size() != 2) return UsageError("pool", "pool create takes one NAME");
  SerialPoolRecord pool;
  pool.name = options.arguments[1];
  if (!ValidPoolName(pool.name)) {
    return UsageError("pool", "a pool name is 1 to 64 printable characters on one line");
  }
  if (options.first.empty() || options.size == 0) return UsageError("pool", "pool create needs --first N and --size 2|4|6");
  uint64_t first = 0;
  if (!ParseSerial(options.first, first) || first > SerialLimit(options.size)) {
    return UsageError("pool", "--first " + options.first + ": takes a number that fits " +
                                  std::to_string(options.size) + " bytes (at most " +
                                  std::to_string(SerialLimit(options.size)) + ")");
  }
  pool.next = first;
  pool.sizeBytes = options.size;
  pool.note = options.note;
  std::string reason;
  if (!store.CreatePool(pool, reason)) return StoreFailed(StoreError(store, reason));
  std::printf("pool %s created: first %llu, %d bytes\n", pool.name.c_str(), static_cast<unsigned long long>(first),
              pool.sizeBytes);
  return ExitOk;
}

int PoolList(Store& store, const PoolValues& options) {
  if (options.arguments.size() != 1) return UsageError("pool", "pool list takes no NAME");
  std::vector<SerialPoolRecord> pools;
  std::string reason;
  if (!store.Pools(pools, reason)) return StoreFailed(StoreError(store, reason));
  auto left = [](const SerialPoolRecord& pool) {
    const uint64_t limit = SerialLimit(pool.sizeBytes);
    return pool.next > limit ? 0 : limit - pool.next + 1;
  };
  if (options.json) {
    QJsonArray list;
    for (const SerialPoolRecord& pool : pools) {
      QJsonObject json;
      json["name"] = JsonText(pool.name);
      json["next"] = static_cast<qint64>(pool.next);
      json["size"] = pool.sizeBytes;
      json["left"] = static_cast<qint64>(left(pool));
      json["note"] = JsonText(pool.note);
      list.append(json);
    }
    const QByteArray text = QJsonDocument(list).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return ExitOk;
  }
  PrintTabLine({"name", "next", "size", "left", "note"});
  for (const SerialPoolRecord& pool : pools) {
    PrintTabLine({pool.name, std::to_string(pool.next), std::to_string(pool.sizeBytes), std::to_string(left(pool)),
                  pool.note});
  }
  return ExitOk;
}

int PoolCommand(const PoolValues& options) {
  const std::string action = options.arguments.empty() ? std::string() : options.arguments[0];
  if (action != "create" && action != "list") return UsageError("pool", "pool takes create NAME or list");
  if (action == "list" && (!options.first.empty() || options.size != 0 || !options.note.empty())) {
    return UsageError("pool", "--first, --size and --note go with pool create");
  }
  if (action == "create" && options.json) return UsageError("pool", "--json goes with pool list");
  Store* store = NeededStore(options);
  if (!store) return ExitFailed;
  return action == "create" ? PoolCreate(*store, options) : PoolList(*store, options);
}

}  // namespace

Store* CommandStore(const CliCommonValues& options, std::string& reason) {
  if (StoreTried) {
    reason = StoreFailure;
    return OpenedStore.get();
  }
  StoreTried = true;
  const std::string url = StoreUrl(options.store);
  const std::string local =
      LocalStorePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
  std::string why;
  OpenedStore = Store::Open(url, local, why);
  if (!OpenedStore) {
    StoreFailure = StoreLoss(url.empty() ? "SQLite " + local : WithoutPassword(url), why.empty() ? "cannot open" : why);
    reason = StoreFailure;
    return nullptr;
  }
  RunLogStore = OpenedStore.get();
  // Records an earlier command left waiting for the server go first, if it answers.
  if (OpenedStore->WaitingRecords() > 0) OpenedStore->SendWaiting(why);
  // A station's own history comes along once, into its own new store.
  size_t imported = 0, skipped = 0;
  if (url.empty() && !ImportRunLogFiles(*OpenedStore, RunLogFolder, imported, skipped, why)) {
    std::fprintf(stderr, "kestrin-cli: run log files not brought into %s\n",
                 StoreLoss(OpenedStore->Description(), why).c_str());
  }
  if (skipped > 0) {
    std::fprintf(stderr, "kestrin-cli: %zu damaged run log record%s skipped in %s\n", skipped, skipped == 1 ? "" : "s",
                 RunLogFolder.c_str());
  }
  return OpenedStore.get();
}

void CloseCommandStore() {
  RunLogStore = nullptr;
  OpenedStore.reset();
}

bool WritesRunRecords(const std::string& command) {
  for (const char* name : {"program", "array", "load", "save", "read-target", "delete", "upgrade", "set-address",
                           "defaults", "ate-option", "job", "lock"}) {
    if (command == name) return true;
  }
  return false;
}

const CliOptionList& LogOptions() {
  static const CliOptionList list = {
      {"serial", "N", "the record that wrote serial number N (decimal, or hex with 0x)", ValueOf(&LogValues::serial), 0,
       0, nullptr, ValidSerial, "--serial takes a serial number: decimal, or hexadecimal with 0x"},
      SharedCliOption("image", &LogValues::image, "only the records of image NAME"),
      {"station", "NAME", "only the records of station NAME (its host name)", ValueOf(&LogValues::station)},
      {"since", "DATE", "only the records from that UTC day (YYYY-MM-DD) or time on", ValueOf(&LogValues::since), 0, 0,
       nullptr, ValidSince, "--since takes a date YYYY-MM-DD or a UTC time YYYY-MM-DDTHH:MM[:SS[.mmm]][Z]"},
      SharedCliOption("json", &LogValues::json, "one JSON array of record objects (or one answer) instead"),
      SharedCliOption("store", &CliCommonValues::store),
  };
  return list;
}

const CliOptionList& PoolOptions() {
  static const CliOptionList list = {
      {"first", "N", "pool create: the first number (decimal, or hex with 0x)", ValueOf(&PoolValues::first)},
      {"size", "2|4|6", "pool create: the numbers' size in bytes", ValueOf(&PoolValues::size), 2, 6, "2|4|6"},
      {"note", "TEXT", "pool create: what the pool is for", ValueOf(&PoolValues::note)},
      SharedCliOption("json", &PoolValues::json, "pool list: one JSON array of pools instead"),
      SharedCliOption("store", &CliCommonValues::store),
  };
  return list;
}

CliBody LogEntry() { return BodyOf<LogValues, LogCommand>(); }
CliBody PoolEntry() { return BodyOf<PoolValues, PoolCommand>(); }
