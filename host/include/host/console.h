// The terminal a standard stream goes to: whether there is one, how wide it
// is, and whether it takes the cursor sequences a progress line uses.
#pragma once

#include <cstddef>

namespace host {

enum class Stream { kInput, kOutput, kError };

bool IsTerminal(Stream stream);
// Columns of the terminal on stream; 0 when it has none or says nothing.
size_t TerminalColumns(Stream stream);
// Turns on "\r" and "ESC[K" handling where the console needs asking (a
// Windows console); false when the stream's terminal cannot take them.
bool EnableTerminalSequences(Stream stream);

enum class OutputResult { kOk, kClosed, kError };
// Writes every byte to standard output as it is (never a text-mode line-end
// translation); kClosed when the reader went away, kError (errno set) else.
OutputResult WriteStandardOutput(const void* data, size_t size);

// A write to a closed pipe or past the file-size limit fails with an error
// the caller reports, instead of ending the process without a word.
void IgnoreBrokenPipes();
void IgnoreFileSizeLimit();

}  // namespace host
