// The show's script, the start-up checks and the closing page.
#pragma once

#include <cstdint>
#include <string_view>

[[noreturn]] void RunDemo();

void StartupChecks();
[[noreturn]] void RaiseError(std::string_view fileName, uint8_t code);
uint16_t MeasureCpuSpeed();
void ShowClosingScreen();
