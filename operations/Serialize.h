// The serialization record of a stored image, read from the programmer, and
// the serial numbers a run wrote on the ports.
#pragma once

#include <array>
#include <string>

#include "link/SerialRecord.h"

// WriteSerialization(Verified) for the selected programmer: one without
// serialization (SerialSupported False) takes no record, so nothing is sent
// and the answer is True.
bool WriteSlotSerialization(int imageIndex, const SerialRecord& record);
bool WriteSlotSerializationVerified(int imageIndex, const SerialRecord& record);
// WriteSlotSerialization of the serialization settings (SerialMemory ... SerialNumber).
bool WriteSerializationSettings(int imageIndex);

// ReadSerialization of slot `image` (1-based) into the serialization record.
bool ReadImageSerialization(int image);

// After a program run of slot `image`: reads the slot's record; when its
// serialization is on (`active`), the last serial number of every port into
// LastSerials. False with the last-error record set.
bool ReadRunSerials(int image, bool& active);

// After a program run of slot `image` on the unit at CurrentAddress: the
// serial number each passed port took, in decimal, as GetLastSerials reports
// it, read twice and taken only when both reads agree; "" for the other
// ports, and for all when the slot's serialization is off or a read fails.
// Nothing is sent when no port passed. The last-error record stays as it was.
std::array<std::string, 4> ConfirmedRunSerials(int image, const std::array<bool, 4>& passed);

// A GetLastSerials reply (hexadecimal, least significant byte first) as a
// decimal number; "" when it is no number.
std::string LastSerialDecimal(const std::string& replyHex);
