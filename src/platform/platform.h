// The only door to the host. Subsystems include this header and never a system
// header of their own; each host fills it in one backend folder (posix/, win32/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ptpclass::platform {

// ---- modules -------------------------------------------------------------
// Directory of the file this library was loaded from, ending in a separator;
// empty when the host cannot tell.
std::string OwnModuleDirectory();
// Loads a library by full path; null on failure, and for a bare or relative
// name, which the loader would search for.
void* LoadModule(const std::string& path);
// Resolves an exported function by its host name; null when missing.
void* ResolveFunction(void* module, const char* name);
// Resolves a __stdcall function by its decorated name ("_Name@8"): as it stands
// where names are decorated, else by the plain name ("Name").
void* ResolveStdcallFunction(void* module, const char* decoratedName);
void UnloadModule(void* module);
// File name of a companion library on this host ("Brelm" -> "Brelm.so", "Brelm.dll").
std::string ModuleFileName(const char* stem);

// ---- named locks ---------------------------------------------------------
// A machine-wide, non-re-entrant lock addressed by name. A handle is one
// caller's view of the lock; a second acquire through any handle waits.
struct NamedLock;
// Opens the lock of that name, creating it when no one has; null on failure.
NamedLock* OpenNamedLock(const char* name);
// Waits without a time limit: 0 when held, -1 on failure. On POSIX hosts a
// signal whose handler was installed without SA_RESTART ends the wait with -1.
int AcquireNamedLock(NamedLock* lock);
// 0, or -1 when this handle does not hold the lock. Any thread may release.
int ReleaseNamedLock(NamedLock* lock);
// Closes the handle; a lock it still holds is released.
void CloseNamedLock(NamedLock* lock);

// ---- strings ---------------------------------------------------------------
// UTF-16LE (as bytes, possibly unaligned) to the narrow code page. Reads at most
// maxUnits units, stopping at a NUL unit. Writes at most capacity bytes
// including the terminator. Returns the bytes written including it, or -1 when
// they do not fit. Unconvertible characters become '?'.
int NarrowFromUtf16(char* destination, size_t capacity, const uint8_t* source,
                    size_t maxUnits);
// Narrow code page to UTF-16LE bytes. Reads at most maxBytes bytes, stopping
// at a NUL; writes at most capacityUnits units including the terminator.
// Returns the units written including it, or -1 when they do not fit.
int Utf16FromNarrow(uint8_t* destination, size_t capacityUnits, const char* source,
                    size_t maxBytes);
// Maps full-width forms (U+FF01..U+FF5E, U+3000) of a narrow string to their
// half-width forms. Returns bytes written including the terminator, or -1.
int HalfWidth(char* destination, size_t capacity, const char* source);

// ---- time ----------------------------------------------------------------
struct CalendarTime {
  int year;    // full year, e.g. 2004
  int month;   // 1..12, values outside are carried into the year
  int day;
  int hour;
  int minute;
  int second;
};
// Seconds since 1970-01-01 UTC with C-library normalisation of out-of-range
// fields; false when the result does not fit in 64 bits.
bool UtcFromCalendar(const CalendarTime& calendar, int64_t* seconds);
// Splits seconds since 1970 into UTC calendar fields; false on failure.
bool CalendarFromUtc(int64_t seconds, CalendarTime* calendar);
// Initialises the C runtime's time-zone state.
void InitialiseTimeZone();

// True once the host has begun ending the process (as opposed to unloading
// the library): it reclaims every handle itself, and the companions and their
// threads may already be gone, so teardown must not call into them.
bool ProcessIsEnding();

}  // namespace ptpclass::platform
