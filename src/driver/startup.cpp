// Placeholder until the real unit lands: keeps the show's script running.
#include "driver/driver.h"
#include "platform/pc.h"

void StartupChecks() {}
void RaiseError(std::string_view fileName, uint8_t code) { DosExit(0); }
uint16_t MeasureCpuSpeed() { return 100; }
