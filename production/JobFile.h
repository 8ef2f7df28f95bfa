// Released jobs ("*.kjob"): what an engineer released for the line, as plain
// JSON. A job holds a project's settings, each input file's path with its
// size and SHA-256, the checksums its conversion gave, and who released it,
// where, when and why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/SerialRecord.h"
#include "options/OptionBits.h"

struct JobInput {
  std::string path;      // as the project names it (a binary file with "@ADDRESS")
  uint64_t size = 0;
  std::string sha256;    // 64 lower-case hex digits
};

struct ReleasedJob {
  // The image and how it is loaded.
  std::string name;
  std::string family;
  std::string device;
  int programmerType = 0;              // ProgType the checksums were made for
  int16_t mode = 0;                    // the whole mode word
  int16_t freq = 0;                    // target clock in KHz
  uint8_t voltage = 0;                 // target voltage in 20 mV units
  std::vector<JobInput> files;         // one to four, of the main memory
  std::optional<JobInput> secondFile;  // the second memory's build file
  std::string secondName;
  bool readProtect = false;
  int32_t count = -1;                  // -1: no limit
  // Device options (AVR, AVR32, ARM): present only where the type has fuses.
  bool hasFuses = false;
  std::vector<uint8_t> fuses;
  uint8_t osccalOpt = 0;
  int32_t osccalAddress = 0;
  bool avr32Security = false;
  bool jtagId = false;
  int32_t jtagPart = 0;
  int32_t jtagVersion = 0;
  // Option bytes written over what the files give (Z8 Encore!, ZNEO, ZLF645).
  OptionBitsKind optionKind = OptionBitsKind::None;
  std::vector<uint8_t> optionBytes;
  // Serialization: a record, or a pool of the traceability store placed as the record says.
  std::optional<SerialRecord> serial;
  std::string serialPool;
  // What the release's conversion gave: 8 upper-case hex digits each.
  std::string fileChecksum;
  std::string entireImageChecksum;
  // The release.
  std::string releasedBy;
  std::string releasedAt;              // UTC, ISO 8601
  std::string station;
  std::string note;
};

// The largest job file read: anything longer is no job.
constexpr size_t MaxJobFileBytes = 1 << 20;

// The job as its file's text. Never fails.
std::string JobText(const ReleasedJob& job);
// Reads a job's text; false with the reason (never throws, whatever the text).
bool ParseJobText(const std::string& text, ReleasedJob& job, std::string& reason);

// SHA-256 of bytes, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);
