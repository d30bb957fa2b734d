#include "platform/library_entry.h"

namespace {

__attribute__((constructor)) void AttachLibrary() { ptpclass::OnLibraryAttach(); }

}  // namespace
