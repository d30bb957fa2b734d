// Other programs: run one without a shell, and this process's environment.
#pragma once

#include <string>
#include <vector>

namespace host {

// The program's arguments as UTF-8, argv[0] first: argv itself on POSIX; on
// Windows the command line as given, which the ANSI argv may have lost
// characters of.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// "NAME=value" entries.
std::vector<std::string> Environment();
bool SetEnvironment(const std::string& name, const std::string& value);
unsigned ProcessId();

// Runs argv[0] (looked up on PATH when it holds no separator) with the
// arguments exactly as given, never through a shell, with environment as
// its whole environment, input from the null device and its error output
// sent to its standard output. Returns its exit status (128 + the signal
// for one that a signal ended), or -1 with *error set when it did not run.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               int* error);

}  // namespace host
