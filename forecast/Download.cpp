#include "forecast/Download.h"

bool downloadFailed = false;
