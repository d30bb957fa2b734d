// Whether the library is being detached from its process (Windows tells: its
// DllMain sees the detach). Teardown then runs under the loader lock, where
// no thread can start or end, so the named locks keep their companions on
// the calling thread instead of a keeper thread.
#pragma once

namespace ptpclass::platform {

// Called by the detach; processEnds: the process is ending, not unloading us.
void MarkUnloading(bool processEnds);
bool Unloading();

}  // namespace ptpclass::platform
