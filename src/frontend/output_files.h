// Checks of the files and folders a run is asked to write, made before the
// run starts so that a run never ends without the outputs it promised.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace frontend {

// True when `file` can be written: it is no folder, and it can be opened for
// writing (created if need be; a file that did not exist is removed again).
// Otherwise false with `reason` saying why ("No such file or directory"). A
// FIFO needs a reader; its descriptor is left open in `fifo` when given (the
// reader would see the end of its input when it closed).
bool CanWriteFile(const std::filesystem::path& file, std::string& reason, int* fifo = nullptr);

// True when `a` and `b` name one file: the same path once resolved, or,
// for files that exist, the same file (hard links, other names of a folder).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates `folder` and its parents if need be; false with `reason` when it
// cannot be made or is no folder. The folders it made are added to `made`
// when given, the deepest first.
bool MakeFolder(const std::filesystem::path& folder, std::string& reason,
                std::vector<std::filesystem::path>* made = nullptr);

// The first line of a program's messages in `log` (the cause; what follows
// are its consequences), without "[component @ 0x...]" prefixes; `fallback`
// when there is none.
std::string FirstMessageLine(const std::string& log, const std::string& fallback);

}  // namespace frontend
