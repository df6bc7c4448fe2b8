// Minimal stand-in so the machine builds; the full video BIOS replaces it.
#include "platform/bios.h"
#include "platform/machine.h"

namespace pc {

void Bios::SetVideoMode(uint8_t mode) { machine_.memory.WriteLinear(0x449, mode); }
uint8_t Bios::videoMode() const { return machine_.memory.ReadLinear(0x449); }
void Bios::SumToGrey(uint16_t first, uint16_t count) {}
void Bios::Teletype(uint8_t ch) { consoleLog_.push_back(char(ch)); }
void Bios::WriteConsole(std::string_view text) {
  for (char c : text) Teletype(uint8_t(c));
}
void Bios::SetCursor(uint8_t row, uint8_t col) {}
uint8_t Bios::cursorRow() const { return 0; }
uint8_t Bios::cursorCol() const { return 0; }
std::vector<std::string> Bios::TextRows() const { return std::vector<std::string>(25, std::string(80, ' ')); }

}  // namespace pc
