#include "operations/Serialize.h"

#include <algorithm>
#include <cstdint>

#include "link/Commands.h"
#include "link/ErrorRecord.h"
#include "operations/RunLog.h"
#include "operations/RunState.h"
#include "options/SerialState.h"
#include "options/Serialization.h"
#include "programmers/UnitState.h"
#include "state/ErrorState.h"
#include "state/LineGuard.h"

bool WriteSlotSerialization(int imageIndex, const SerialRecord& record) {
  return !SerialSupported || WriteSerialization(imageIndex, record);
}

bool WriteSlotSerializationVerified(int imageIndex, const SerialRecord& record) {
  return !SerialSupported || WriteSerializationVerified(imageIndex, record);
}

bool WriteSerializationSettings(int imageIndex) { return WriteSlotSerialization(imageIndex, SerialSettingsRecord()); }

bool ReadImageSerialization(int image) {
  const LineOperation operation;
  if (!operation.Taken()) return RefuseBusyLine("View Serialization");
  ClearError();
  ErrorTitle = "View Serialization";
  SerialRecord record;
  if (!ReadSerialization(image - 1, record)) return false;
  TakeSerialSettings(record);
  return true;
}

bool ReadRunSerials(int image, bool& active) {
  active = false;
  const LineOperation operation;
  if (!operation.Taken()) return RefuseBusyLine("Program Image");
  ClearError();
  ErrorTitle = "Program Image";
  SerialRecord record;
  if (!ReadSerialization(image - 1, record)) return false;
  TakeSerialSettings(record);
  active = SerialMemory != SerialOff;
  if (!active) return true;
  RunLogScope log("serial", image);
  std::array<std::string, 4> serials;
  if (!GetLastSerials(serials)) return false;
  LastSerials = serials;
  // The numbers the ports that ended "Done" took; the others took none.
  for (int port = 0; port < 4; ++port) {
    if (RunPortsDone[port]) log.SetPort(port + 1, "Done", 0, LastSerialText(LastSerials[port], SerialSize(SerialFormat)));
  }
  return true;
}

std::string LastSerialDecimal(const std::string& replyHex) {
  if (replyHex.empty() || replyHex.size() > 16 || replyHex.size() % 2 != 0) return {};
  uint64_t value = 0;
  for (size_t i = replyHex.size(); i >= 2; i -= 2) {
    const std::string pair = replyHex.substr(i - 2, 2);
    if (pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return {};
    value = value << 8 | std::stoul(pair, nullptr, 16);
  }
  return std::to_string(value);
}

std::array<std::string, 4> ConfirmedRunSerials(int image, const std::array<bool, 4>& passed) {
  std::array<std::string, 4> serials;
  if (std::find(passed.begin(), passed.end(), true) == passed.end()) return serials;
  // A read on the side: the run's outcome is what it was.
  const ErrorRecordCopy outcome;
  SerialRecord record;
  std::array<std::string, 4> first, second;
  // The frames carry no checksum: whether the slot serializes, and each
  // number, count only when two replies agree on them.
  const bool read = ReadSerializationConfirmed(image - 1, record) && record.memory != SerialOff &&
                    GetLastSerials(first) && GetLastSerials(second);
  outcome.Restore();
  if (!read) return serials;
  for (int port = 0; port < 4; ++port) {
    if (passed[port] && first[port] == second[port]) serials[port] = LastSerialDecimal(first[port]);
  }
  return serials;
}
