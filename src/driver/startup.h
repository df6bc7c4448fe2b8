// The start-up checks' data: the data file, the message table and the
// processor-speed figure.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view DataFileName = "kiv.dat";
inline constexpr uint32_t DataFileSize = 505550;
inline constexpr std::string_view ProgramFileName = "kiv.exe";

// Indexed by DOS error code; the printed line is the file name immediately
// followed by the message.
inline constexpr std::array<std::string_view, 19> ErrorMessages = {
    "DAS IST MEIN FEHLERCODE !",
    "Senseless abort ! WHY ???",
    " is anywhere decomposed in the hardarea ! (KIA)",
    "Boot again without the fucking EMM-SLOWDOWNMODE !",
    " is not the original !",
    " give us no access !",
    " has a bullshitty handle !",
    "Mystic hardware-morphing to an ugly incompatible INTEL-clone ! (YOU LOSE THE CONTROL)",
    " becomes not enough RAM ! Free your mind !",
    "9",
    " owns a very bad environment !",
    " owns a mad format (MADE by CHAOS) !",
    " No GUS found !",
    " 512 KB GUS-RAM needed !",
    "14",
    "15",
    "16",
    "17",
    " is anywhere decomposed in the hardarea ! (KIA)",
};

// The program's own uses of the DOS codes.
inline constexpr uint8_t kErrorEmmPresent = 3;
inline constexpr uint8_t kErrorWrongSize = 4;
inline constexpr uint8_t kErrorSlowCpu = 7;
inline constexpr uint8_t kErrorBadFormat = 11;
inline constexpr uint8_t kErrorNoGus = 12;
inline constexpr uint8_t kErrorGusMemory = 13;

// Speed figures: above kSlowCpuFigure the processor is refused; below
// kFastCpuFigure the scenes cap their frame rate.
inline constexpr uint16_t kSlowCpuFigure = 650;
inline constexpr uint16_t kFastCpuFigure = 200;

// The timer ticks of the delay loop as a figure: each hexadecimal digit is
// weighted as a decimal one (0650h -> 650, 064Fh -> 655, 00C8h -> 128).
constexpr uint16_t SpeedFigure(uint16_t elapsed) {
  return uint16_t(1000 * (elapsed >> 12) + 100 * ((elapsed >> 8) & 15) + 10 * ((elapsed >> 4) & 15) +
                  (elapsed & 15));
}
