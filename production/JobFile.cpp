#include "production/JobFile.h"
