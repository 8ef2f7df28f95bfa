// A per-port run record as the reports count it, for filling a store.
#pragma once

#include <cstdint>

#include "store/RunRecord.h"

inline RunRecord PortRun(const char* time, const char* station, const char* image, const char* operation, int port,
                         int32_t code, const char* result) {
  RunRecord r;
  r.time = time;
  r.station = station;
  r.line = "/dev/ttyUSB0";
  r.address = 1;
  r.slot = 1;
  r.image = image;
  r.operation = operation;
  r.port = port;
  r.code = code;
  r.result = result;
  return r;
}
