// The program's view of the PC: port I/O, memory (the video window among it),
// interrupt vectors, the CPU's interrupt flag and time spent computing, and the
// DOS and BIOS services. The program layers reach the hardware only through
// these calls; they act on the current Machine (see machine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_codes.h"
#include "platform/machine.h"

// ---------------------------------------------------------------- CPU ------

// Charges `instructions` instructions of CPU work to the virtual clock
// (converted by the CPU profile). Hot loops of the program call this for the
// work they do between hardware accesses.
inline void Spend(uint32_t instructions) { pc::Current().SpendInstructions(instructions); }

// The interrupt flag. A pending IRQ is delivered at the first access after Sti.
inline void Cli() { pc::Current().SetInterruptFlag(false); }
inline void Sti() { pc::Current().SetInterruptFlag(true); }
// pushf: whether interrupts are enabled, to put the flag back after a Cli.
inline bool InterruptsEnabled() { return pc::Current().interruptFlag(); }

// ---------------------------------------------------------------- ports ----

inline void Out8(uint16_t port, uint8_t value) { pc::Current().Out8(port, value); }
inline void Out16(uint16_t port, uint16_t value) { pc::Current().Out16(port, value); }
inline uint8_t In8(uint16_t port) { return pc::Current().In8(port); }
inline uint16_t In16(uint16_t port) { return pc::Current().In16(port); }

// ---------------------------------------------------------------- memory ---
// Real-mode addresses segment:offset (linear = segment * 16 + offset, the
// offset wrapping at 64 KB). Conventional memory costs nothing beyond the
// program's own Spend; the video window (A000h..BFFFFh) costs bus time.

inline uint8_t Peek8(uint16_t seg, uint16_t off) { return pc::Current().Read8(seg, off); }
inline uint32_t Peek32(uint16_t seg, uint16_t off) { return pc::Current().Read32(seg, off); }
inline void Poke8(uint16_t seg, uint16_t off, uint8_t v) { pc::Current().Write8(seg, off, v); }
inline void Poke16(uint16_t seg, uint16_t off, uint16_t v) { pc::Current().Write16(seg, off, v); }
inline void Poke32(uint16_t seg, uint16_t off, uint32_t v) { pc::Current().Write32(seg, off, v); }
// rep movsd: `dwords` dwords from host memory to seg:off onwards, each stored and charged as a Poke32.
inline void PokeBlock32(uint16_t seg, uint16_t off, const uint8_t* src, uint32_t dwords) {
  pc::Current().WriteBlock32(seg, off, src, dwords);
}

// `count` byte stores of values[i] at seg:offsets[i] in order, each stored and charged as a Poke8.
inline void PokeScatter8(uint16_t seg, const uint16_t* offsets, const uint8_t* values, uint32_t count) {
  pc::Current().WriteScatter8(seg, offsets, values, count);
}

// `count` bytes each loaded at seg:from + i and stored at seg:to + i (a byte
// copy loop), each loaded, stored and charged as a Peek8 and a Poke8.
inline void MoveBytes8(uint16_t seg, uint16_t from, uint16_t to, uint32_t count) {
  pc::Current().MoveBytes8(seg, from, to, count);
}

// Host pointer to conventional memory at segment:offset, for buffers the
// program got from DOS. Never use it for the video window.
inline uint8_t* MemPtr(uint16_t seg, uint16_t off = 0) { return pc::Current().memory.Ptr(seg, off); }

// ---------------------------------------------------------------- vectors --

using FarPtr = uint32_t;  // segment << 16 | offset
constexpr uint16_t FarSeg(FarPtr p) { return uint16_t(p >> 16); }

// An interrupt handler of the program or the BIOS.
using InterruptHandler = void (*)();

// Gives a handler function its far address (the same address every time for
// the same function), so that it can be placed in the vector table.
FarPtr HandlerAddress(InterruptHandler h);
// DOS 35h / 25h: read and replace an interrupt vector.
inline FarPtr DosGetVector(uint8_t n) { return pc::Current().GetVector(n); }
inline void DosSetVector(uint8_t n, FarPtr p) { pc::Current().SetVector(n, p); }
// Passes control to a handler as the interrupt itself would (pushf; call far).
// An address that holds no handler acts as a bare IRET.
inline void CallFar(FarPtr p) { pc::Current().CallHandler(p); }

// ---------------------------------------------------------------- DOS ------

// File services on the data directory (the program's current directory).
// Each returns a DOS error code, 0 on success.
uint8_t DosOpen(std::string_view name, uint8_t mode, uint16_t& handle);
uint8_t DosClose(uint16_t handle);
uint8_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& got);
uint8_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position);
// The same with the whole position (64 bits), for sizes that must not wrap.
uint8_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint64_t& position);
uint8_t DosFindFirst(std::string_view name, uint8_t attribute, DosFindData& found);

// Memory in 16-byte paragraphs from the conventional-memory pool (DOS 48h/49h).
uint8_t DosAllocate(uint16_t paragraphs, uint16_t& segment);
uint8_t DosRelease(uint16_t segment);

// The environment (empty when unset).
std::string DosGetEnv(std::string_view name);
// DOS 2Ch: time of day from the BIOS tick count.
void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
// Writes to standard output (the console: BIOS teletype in text mode).
void DosWrite(std::string_view text);
// DOS 0Bh: true when a character is waiting in the keyboard buffer.
bool DosInputReady();
// DOS 4Ch: ends the program with an exit code. Does not return.
[[noreturn]] inline void DosExit(uint8_t code) { pc::Current().Exit(code); }
// The run-time library's error report: gives back the vectors and the timer
// rate the program took over, prints "Runtime error N" and exits with N.
[[noreturn]] inline void RunError(uint8_t code) { pc::Current().RunError(code); }
// Run-time errors the program raises itself.
constexpr uint8_t kDiskReadError = 100;   // a file ended before the bytes asked for
constexpr uint8_t kHeapOverflow = 203;    // memory the program cannot do without was refused
constexpr uint8_t kInvalidPointer = 204;  // a block given back that was never handed out

// ---------------------------------------------------------------- BIOS -----

// The BIOS time-of-day count at 0040:006Ch: timer ticks (18.2 a second) since
// midnight, back to 0 at pc::kTicksPerDay.
inline uint32_t BiosTickCount() { return Peek32(0x40, 0x6C); }

void BiosSetMode(uint8_t mode);
// INT 10h AX=101Bh: sums `count` DAC entries from `first` to grey.
void BiosSumToGrey(uint16_t first, uint16_t count);
// INT 16h AH=0: waits (in virtual time) for a key; returns scan code << 8 | ASCII.
uint16_t BiosReadKey();
