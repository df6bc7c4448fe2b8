#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class Machine;

// The BIOS: power-on set-up of the vector table and the BIOS data area, the
// timer handler (vector 8, time-of-day ticks at 0040:006Ch), the keyboard
// handler (vector 9, the 16-word key buffer at 0040:001Eh), the keyboard
// service (INT 16h) and the video services (INT 10h: modes 03h and 13h, sum
// to grey, teletype output).
class Bios {
 public:
  explicit Bios(Machine& m) : machine_(m) {}
  void PowerOn(uint32_t timeOfDaySeconds);

  // ---- time of day
  uint32_t tickCount() const;
  void TimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) const;

  // ---- keyboard
  uint16_t ReadKey();       // INT 16h AH=0: waits (virtual time) and removes
  bool KeyWaiting() const;  // INT 16h AH=1 / DOS 0Bh
  int keysBuffered() const;
  // Stores a key (scan << 8 | ascii) as the keyboard handler does; false when full.
  bool StoreKey(uint16_t key);
  static uint8_t AsciiForScanCode(uint8_t scanCode);

  // ---- video (bios_video.cpp)
  void SetVideoMode(uint8_t mode);
  uint8_t videoMode() const;
  void SumToGrey(uint16_t first, uint16_t count);
  void Teletype(uint8_t ch);
  void WriteConsole(std::string_view text);
  void SetCursor(uint8_t row, uint8_t col);
  uint8_t cursorRow() const;
  uint8_t cursorCol() const;
  // Everything written to the console since power-on (code page 437 bytes).
  const std::string& consoleLog() const { return consoleLog_; }
  // The 80x25 text screen as code page 437 bytes, one string of 80 per row.
  std::vector<std::string> TextRows() const;

  static void TimerHandler();
  static void KeyboardHandler();

 private:
  Machine& machine_;
  std::string consoleLog_;
};

}  // namespace pc
