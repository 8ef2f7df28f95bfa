// Serial numbers from the pools of the traceability store (RunLogStore): the
// block a load takes for its slot, and the unused rest of a slot's block made
// void when the slot is loaded again, deleted or read into, so that no number
// is ever handed out twice, on this station or another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/SerialRecord.h"
#include "store/Store.h"

// The slot of the unit at CurrentAddress on this station's line, holding
// `image` with its entire image checksum.
BlockHolder SlotBlockHolder(int slot, const std::string& image = {}, const std::string& checksum = {});

// The numbers a pooled load reserves: its image count, or `block` when the
// count has no limit (-1); 0 when neither is 1..2147483647.
uint64_t PoolBlockCount(int32_t count, uint64_t block);

// Before anything is sent: a store is open and holds `pool`, the record
// writes serial numbers (`writes`: the load writes the record and the unit
// serializes), and a block of `count` numbers from the pool's next fits its
// size. The record then takes the pool's size. False with the last-error
// record set: ErrStore, ErrSerialPoolUnused, ErrSerialPoolUsedUp.
bool CheckSerialPool(const std::string& pool, uint64_t count, bool writes, SerialRecord& record);

// Reserves the block for the holder in one transaction and puts its first
// number into the record; false with the last-error record set as above
// (another station may have taken the last numbers meanwhile).
bool ReserveSerialBlock(const std::string& pool, uint64_t count, const BlockHolder& holder, SerialRecord& record,
                        SerialBlock& block);

// A load that failed hands none of its block out: the whole block is void.
void VoidFailedBlock(const SerialBlock& block);

// Voids the unused rest of the block slot `slot` of the unit at
// CurrentAddress holds, from the next number its serialization record names
// (read from the unit), else after the highest number recorded from it.
// Nothing without a store. A failure never fails the operation: it is said
// in the status bar ("Serial numbers not voided: ...") and kept in
// SerialVoidLost. The last-error record stays as it was.
void VoidSlotSerials(int slot);

extern SerialBlock LoadedSerialBlock;   // the block the last pooled load took; count 0: none
extern std::string SerialVoidLost;      // "STORE: REASON" of the last block not voided; empty: none
// Puts the globals above back to their start values.
void ResetSerialBlockState();
