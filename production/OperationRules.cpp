#include "production/OperationRules.h"
