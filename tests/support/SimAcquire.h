// Finding a programmer on a simulator that runs as its own process.
#pragma once

#include "programmers/Discovery.h"

// On a loaded machine the simulator may answer a probe late: it is asked once
// more, as an operator's second F5 would.
inline bool AcquireSimulatedProgrammer(int address) {
  return AcquireProgrammerAt(address) || AcquireProgrammerAt(address);
}
