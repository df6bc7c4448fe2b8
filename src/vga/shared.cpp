// The globals the layers share: the driver's palette buffer and the start-up
// speed verdict (which the start-up check resets with its own state).
#include "vga/shared.h"

#include "platform/machine.h"

Palette WorkPalette{};
bool FastMachine = false;

namespace {
pc::ModuleState reset([] { WorkPalette = {}; });
}
