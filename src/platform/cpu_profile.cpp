#include <string_view>

#include "platform/machine.h"

namespace pc {

namespace {
// Instruction rates as emulators express them; port accesses run at ISA bus
// speed on every machine; video memory at the speed of the card's bus.
constexpr CpuProfile kProfiles[] = {
    {"386sx16", "386SX at 16 MHz, 8-bit ISA VGA", 2700, 1000, 750, 1100, 1000, 1},
    {"386dx40", "386DX at 40 MHz, 16-bit ISA VGA", 8000, 1000, 750, 700, 600, 2},
    {"486dx2-66", "486DX2 at 66 MHz, local-bus VGA", 25000, 1000, 750, 200, 120, 4},
    {"pentium100", "Pentium at 100 MHz, PCI VGA", 55000, 1000, 750, 150, 80, 4},
};
}  // namespace

std::span<const CpuProfile> CpuProfiles() { return kProfiles; }
const CpuProfile& DefaultCpuProfile() { return kProfiles[2]; }
const CpuProfile* FindCpuProfile(std::string_view name) {
  for (const CpuProfile& p : kProfiles)
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace pc
