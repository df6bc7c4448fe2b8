// Subcommands of kivtool register themselves with a static KivtoolCommand,
// and share the rules of the command line: `--help` or `-h` anywhere after a
// command prints its help on stdout (exit 0); a bad option or value is one
// line on stderr with exit code 2; an input that cannot be read or an output
// that cannot be written is one line with exit code 1.
#pragma once

#include <string>

struct KivtoolCommand {
  // argv[0] is the subcommand's name; returns the exit code.
  using Run = int (*)(int argc, char** argv);
  // `summary`: its line in `kivtool --help`; `help`: what `kivtool NAME
  // --help` prints, starting with its usage line.
  KivtoolCommand(const char* name, const char* summary, const char* help, Run run);
};

namespace kivtool {

// "kivtool COMMAND: MESSAGE (see kivtool COMMAND --help)" on stderr; returns 2.
int BadUsage(const char* command, const std::string& message);
// "kivtool COMMAND: MESSAGE" on stderr; returns 1.
int Failure(const char* command, const std::string& message);

// An argument that names an option (a dash and more), not a file.
bool IsOption(const char* arg);

// A time as kiv takes it: seconds (90.5), MM:SS or HH:MM:SS with minutes and
// seconds below 60, more than 0 and at most `most` seconds.
bool ParseTime(const char* text, double most, double& seconds);
// A whole number in decimal digits (no sign, blanks or exponent) in lo..hi.
bool ParseWhole(const char* text, long lo, long hi, long& value);

// Whether the output lets a writer go back to its start (a file or a device
// that seeks, not a pipe, socket or terminal), as a WAV file's header needs.
bool Rewindable(const std::string& path);
// Whether both names are one existing file (the same device and inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace kivtool
