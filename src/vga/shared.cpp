// The globals the layers share: the driver's palette buffer and the start-up
// speed verdict, both cleared for each new machine.
#include "vga/shared.h"

#include "platform/machine.h"

Palette WorkPalette{};
bool FastMachine = false;

namespace {
pc::ModuleState reset([] {
  WorkPalette = {};
  FastMachine = false;
});
}
