// One station of the store's concurrency tests and benchmark, as its own
// process: reserves BLOCKS blocks of BLOCKSIZE numbers from POOL and writes
// each as "block ID FIRST COUNT" to OUTFILE.
//   store_worker URL|- LOCALFILE POOL BLOCKS BLOCKSIZE STATION OUTFILE [records]
// With "records", it also adds BLOCKS program records (serials 0, 1, ...),
// one beside each reservation, and rides out a server that goes away:
// records go on (waiting for the server) while a refused reservation is
// tried again, and at the end it sends what waits. It ends with "waited N"
// (the most records that waited at once) and exits 0 when all was done.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "store/Store.h"

namespace {

bool TryFor(std::chrono::seconds limit, const std::function<bool()>& step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (step()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: store_worker URL|- LOCALFILE POOL BLOCKS BLOCKSIZE STATION OUTFILE [records]\n");
    return 2;
  }
  const std::string url = std::string(argv[1]) == "-" ? std::string() : argv[1];
  const std::string pool = argv[3], station = argv[6];
  const int blocks = std::atoi(argv[4]);
  const uint64_t size = std::strtoull(argv[5], nullptr, 10);
  const bool records = argc > 8 && std::string(argv[8]) == "records";
  FILE* out = std::fopen(argv[7], "w");
  if (out == nullptr) return 2;
  std::string reason;
  std::unique_ptr<Store> store = Store::Open(url, argv[2], reason);
  if (!store) {
    std::fprintf(out, "error %s\n", reason.c_str());
    std::fclose(out);
    return 1;
  }
  const BlockHolder holder{station, "/dev/ttyS0", 1, 1, "image", "0001A2F3"};
  size_t waited = 0;
  bool ok = true;
  int added = 0, reserved = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With records, one record and one reservation a turn: while the server is
  // away, records go on waiting and reservations are tried again.
  while (ok && (reserved < blocks || (records && added < blocks))) {
    if (records && added < blocks) {
      RunRecord record;
      record.time = "2026-12-11T08:00:00.000Z";
      record.station = station;
      record.operation = "program";
      record.port = 1;
      record.result = "Done";
      record.serial = std::to_string(added++);
      ok = store->AddRecords({record}, reason);
      waited = std::max(waited, store->WaitingRecords());
    }
    if (!ok || reserved == blocks) continue;
    SerialBlock block;
    if (store->ReserveBlock(pool, size, holder, block, reason)) {
      ++reserved;
      std::fprintf(out, "block %lld %llu %llu\n", static_cast<long long>(block.id),
                   static_cast<unsigned long long>(block.first), static_cast<unsigned long long>(block.count));
    } else if (!records || std::chrono::steady_clock::now() >= deadline) {
      ok = false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (ok && records) ok = TryFor(std::chrono::seconds(60), [&] { return store->SendWaiting(reason); });
  if (!ok) std::fprintf(out, "error %s\n", reason.c_str());
  std::fprintf(out, "waited %zu\n", waited);
  std::fclose(out);
  return ok ? 0 : 1;
}
