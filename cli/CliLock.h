// The production lock on the command line: the one gate every command
// passes, and the lock command itself.
#pragma once

#include "cli/CliCommandTable.h"

// May the command run now? Locked, a command the lock does not allow needs
// --unlock and the engineer password (the first line of the file
// KESTRIN_UNLOCK_FILE names, else typed on the terminal); false with the
// exit status and what was said on stderr when it may not.
bool PassCliLock(const CliCommonValues& values, int& status);

const CliOptionList& LockOptions();
CliBody LockEntry();
extern const char* const LockDetails;
