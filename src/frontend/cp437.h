// Code page 437 text as UTF-8, for showing the emulated console on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace pc {
class Machine;
}

namespace frontend {

// Bytes 20h..FFh become their code page 437 characters; 00h..1Fh stay control
// characters (so CR LF and tabs keep their meaning).
std::string Cp437ToUtf8(std::string_view text);

// Console output for a terminal: Cp437ToUtf8 with each CR LF a line end.
std::string ConsoleTextUtf8(std::string_view console);

// The 80x25 text screen as the monitor shows it, in UTF-8: rows 1 to the last
// non-blank one, trailing blanks trimmed, each ended by "\n" (empty when the
// whole screen is blank). Cells 01h..1Fh show their glyphs, 00h is blank.
std::string TextScreenUtf8(const pc::Machine& machine);

}  // namespace frontend
