// A directory of this fuzzing process's own, for storages, lock files and
// local files: under $PTPCLASS_FUZZ_SCRATCH (the scripts point it into the
// build directory), else under $TMPDIR; removed when the process exits.
#pragma once

#include <string>

namespace fuzzsupport {

const std::string& ScratchDirectory();

}  // namespace fuzzsupport
