#include "operations/SerialBlocks.h"

#include <climits>

#include "link/CommDefs.h"
#include "link/Commands.h"
#include "link/ErrorRecord.h"
#include "link/LineState.h"
#include "operations/RunLog.h"
#include "options/Serialization.h"
#include "platform/SerialPort.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "state/StateList.h"
#include "state/views/MainWindowView.h"

#define SERIAL_BLOCK_STATE(STATE) \
  STATE(LoadedSerialBlock, {})    \
  STATE(SerialVoidLost, {})

SERIAL_BLOCK_STATE(DEFINE_STATE)

namespace {

bool Refuse(int32_t number, const std::string& source, const std::string& text) {
  RaiseError(number, source, text);
  CaptureError();
  return false;
}

bool StoreFailed(const std::string& reason) {
  return Refuse(ErrStore, StoreSource, RunLogStore ? StoreLoss(RunLogStore->Description(), reason) : reason);
}

// The pool by name; false with the error when the store fails or has none.
bool FindPool(const std::string& name, SerialPoolRecord& found) {
  std::vector<SerialPoolRecord> pools;
  std::string reason;
  if (!RunLogStore->Pools(pools, reason)) return StoreFailed(reason);
  for (const SerialPoolRecord& pool : pools) {
    if (pool.name == name) {
      found = pool;
      return true;
    }
  }
  return Refuse(ErrStore, SerialPoolSource, StoreLoss(RunLogStore->Description(), "no serial pool named \"" + name + "\""));
}

bool FitsPool(const SerialPoolRecord& pool, uint64_t count) {
  const uint64_t limit = SerialLimit(pool.sizeBytes);
  return count >= 1 && pool.next <= limit && count - 1 <= limit - pool.next;
}

bool UsedUp(const SerialPoolRecord& pool, uint64_t count) {
  return Refuse(ErrSerialPoolUsedUp, SerialPoolSource,
                "Serial Pool \"" + pool.name + "\" Used Up: " + std::to_string(count) + " numbers from " +
                    std::to_string(pool.next) + " pass " + std::to_string(SerialLimit(pool.sizeBytes)) +
                    ", the largest of " + std::to_string(pool.sizeBytes) + " bytes");
}

void NotVoided(const std::string& reason) {
  SerialVoidLost = StoreLoss(RunLogStore->Description(), reason);
  if (frmMain) frmMain->SetStatusPanel("Status", "Serial numbers not voided: " + SerialVoidLost);
}

}  // namespace

BlockHolder SlotBlockHolder(int slot, const std::string& image, const std::string& checksum) {
  BlockHolder holder;
  holder.station = RunLogStation();
  holder.line = MSComm1 ? MSComm1->PortPath() : std::string();
  holder.address = CurrentAddress;
  holder.slot = slot;
  holder.image = image;
  holder.checksum = checksum;
  return holder;
}

uint64_t PoolBlockCount(int32_t count, uint64_t block) {
  if (count > 0) return static_cast<uint64_t>(count);
  return count == -1 && block >= 1 && block <= static_cast<uint64_t>(INT32_MAX) ? block : 0;
}

bool CheckSerialPool(const std::string& pool, uint64_t count, bool writes, SerialRecord& record) {
  if (!RunLogStore) return StoreFailed("no traceability store is open");
  if (!writes || record.memory == SerialOff) {
    return Refuse(ErrSerialPoolUnused, SerialPoolSource,
                  "Serial Pool \"" + pool + "\" Unused: the image writes no serial numbers");
  }
  if (count == 0) {
    return Refuse(ErrSerialPoolUnused, SerialPoolSource,
                  "Serial Pool \"" + pool + "\" Unused: the block size must be 1 to " + std::to_string(INT32_MAX));
  }
  SerialPoolRecord found;
  if (!FindPool(pool, found)) return false;
  if (!FitsPool(found, count)) return UsedUp(found, count);
  // The slot writes numbers of the pool's size: none it hands out is cut short.
  record.format = SerialFormatWith(record.format, found.sizeBytes);
  return true;
}

bool ReserveSerialBlock(const std::string& pool, uint64_t count, const BlockHolder& holder, SerialRecord& record,
                        SerialBlock& block) {
  std::string reason;
  if (!RunLogStore->ReserveBlock(pool, count, holder, block, reason)) {
    // Another station may have taken the last numbers since the check.
    SerialPoolRecord found;
    const ErrorRecordCopy none;
    if (FindPool(pool, found) && !FitsPool(found, count)) return UsedUp(found, count);
    none.Restore();
    return StoreFailed(reason);
  }
  record.number = SerialFromValue(block.first);
  LoadedSerialBlock = block;
  return true;
}

void VoidFailedBlock(const SerialBlock& block) {
  if (!RunLogStore || block.count == 0) return;
  std::string reason;
  if (!RunLogStore->VoidBlock(block.id, reason)) NotVoided(reason);
}

void VoidSlotSerials(int slot) {
  if (!RunLogStore || slot < 1) return;
  // What the unit says comes next is exact; without it, the store's records decide.
  const ErrorRecordCopy outcome;
  std::optional<uint64_t> nextUnused;
  SerialRecord record;
  if (ReadSerializationConfirmed(slot - 1, record) && record.memory != SerialOff) nextUnused = SerialValue(record.number);
  outcome.Restore();
  std::string reason;
  if (!RunLogStore->VoidSlotBlock(SlotBlockHolder(slot), nextUnused, reason)) NotVoided(reason);
}

void ResetSerialBlockState() { SERIAL_BLOCK_STATE(RESET_STATE) }
