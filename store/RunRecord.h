// One record of the run log: a port of a run, or a whole operation.
#pragma once

#include <cstdint>
#include <string>

struct RunRecord {
  std::string time;            // UTC, "2026-12-10T20:51:26.123Z"
  std::string station;         // host name
  std::string line;            // device path of the serial line
  int address = 0;             // bus address of the unit
  std::string programmerType;
  std::string firmware;
  int slot = 0;                // image slot 1..4, 0 for none
  std::string image;           // image name
  std::string deviceType;
  std::string checksum;
  std::string operation;       // "program", "verify", "load", ...
  int port = 0;                // target port 1..4, 0 for the whole operation
  std::string result;          // port status caption, or "OK" / the error number
  int32_t code = 0;            // port status code, or the error number
  std::string serial;          // serial number written on the port, in decimal
  int64_t durationMs = 0;
  std::string errorTitle;      // error report when it failed
  std::string errorText;
  std::string user;            // the operating system's user who ran it
  std::string job;             // the released job it ran under, "NAME.kjob SHA256"; empty: none
};
