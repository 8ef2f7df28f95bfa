// The traceability store as the command line uses it: opened once for the
// command that needs it, and the commands that read it (log, pool).
#pragma once

#include <string>

#include "cli/CliCommands.h"

class Store;

// The store of --store URL (else KESTRIN_STORE, the setting [Store] Url, else
// the local SQLite file in the user's data folder), opened on the first call
// and set as RunLogStore; a local store new on this station first takes the
// monthly run log files. Null with "STORE: REASON" in `reason` when it cannot
// be opened; later calls give the same answer.
Store* CommandStore(const CliCommonValues& options, std::string& reason);
// Closes the store CommandStore opened; RunLogStore is none again.
void CloseCommandStore();

// Whether the command writes run-log records and so opens the store first.
bool WritesRunRecords(const std::string& command);

// The help's paragraphs of the log and pool commands.
extern const char* const LogDetails;
extern const char* const PoolDetails;
