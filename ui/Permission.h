// What a window asks before it starts an operation: the main frame's Permit,
// which may ask for the engineer password. A window shown without a frame
// (no function given) asks the production lock itself and never prompts.
#pragma once

#include <functional>

#include "link/CommDefs.h"
#include "production/OperationRules.h"
#include "production/ProductionLock.h"

using PermitFunction = std::function<bool(GuardedOperation)>;

inline bool Permitted(const PermitFunction& permit, GuardedOperation operation) {
  return permit ? permit(operation) : MayRun(operation, LockSource);
}
