#include "production/ReleasedJobs.h"
