#pragma once
// Time of day of the last completed refresh, in the locale's long time format (Windows-1251);
// empty until the first one.
#include <string>

extern std::string lastUpdateText;
