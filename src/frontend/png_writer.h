#pragma once

#include <filesystem>

#include "platform/vga_device.h"

namespace frontend {

// Writes an RGB frame as an 8-bit PNG; false (with errno set) when it fails.
bool WritePng(const std::filesystem::path& path, const pc::Frame& frame);

}  // namespace frontend
