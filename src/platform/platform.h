// The library's door to the host. Subsystems include this header and never a
// system header or host/ of their own. Behind it is the library's policy
// (where companions and lock files are, how lock names map to lock objects,
// the narrow code page's rules, the test hooks), built on the host layer
// (host/), which alone calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {
struct SystemLock;
}  // namespace host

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
using NamedLock = host::SystemLock;
// Opens the lock of that name, creating it when no one has; null on failure.
NamedLock* OpenNamedLock(const char* name);
// Waits without a time limit: 0 when held, -1 on failure. On POSIX hosts a
// signal whose handler was installed without SA_RESTART ends the wait with -1.
int AcquireNamedLock(NamedLock* lock);
// The same for a lock this thread gives back before its call returns: at the
// system's own cost, with no other thread involved. Only this thread may
// release it, unless HandOverNamedLock lets the others.
int AcquireNamedLockForCall(NamedLock* lock);
// A lock taken for the call is to outlive it (a parked chunked read): from
// now on any thread may release it. On the acquiring thread; 0, or -1 when
// it cannot, and then the caller gives it back.
int HandOverNamedLock(NamedLock* lock);
// 0, or -1 when this handle does not hold the lock. Any thread may release
// (a lock taken for the call: its thread, until handed over).
int ReleaseNamedLock(NamedLock* lock);
// Closes the handle; a lock it still holds is released.
void CloseNamedLock(NamedLock* lock);
// The lock folders passed over by the last OpenNamedLock, with why, e.g.
// "/run/lock/ptpclass-1235: belongs to user nobody (uid 65534), not to uid
// 1235"; "; " between them; empty when the first choice served. The library
// has no log: this is where a lock that could not be had is explained.
// Always empty on Windows, whose locks live in no folder.
std::string LockFolderRefusals();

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
// Bytes of the narrow character that starts text[0..available): 1 up to
// available; a malformed sequence gives what it takes of it, at least 1.
// 0 when available is 0. Text is cut and searched only between characters:
// in a double-byte code page a second byte may look like '\\' or ASCII.
size_t NarrowCharacterLength(const char* text, size_t available);

// ---- time ----------------------------------------------------------------
// Initialises the C runtime's time-zone state.
void InitialiseTimeZone();

// True once the host has begun ending the process (as opposed to unloading
// the library): it reclaims every handle itself, and the companions and their
// threads may already be gone, so teardown must not call into them.
bool ProcessIsEnding();

}  // namespace ptpclass::platform
