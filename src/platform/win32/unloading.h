// Whether the library is being detached from its process. Teardown then runs
// under the loader lock, where no thread can start or end, so the named locks
// keep their companions on the calling thread instead of a keeper thread.
#pragma once

namespace ptpclass::platform::win32 {

// processEnds: the detach is the process ending, not an unload.
void MarkUnloading(bool processEnds);
bool Unloading();

}  // namespace ptpclass::platform::win32
