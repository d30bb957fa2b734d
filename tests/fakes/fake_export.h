// Marks a fake companion's exported functions. On Windows the module's
// definition file names the exports, with the decorated names the library
// resolves.
#pragma once

#include "ptpclass/abi.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C"
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
