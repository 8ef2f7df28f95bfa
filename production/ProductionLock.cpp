#include "production/ProductionLock.h"
