// PNG files of RGB frames.
#pragma once

#include <filesystem>
#include <string>

#include "platform/vga_device.h"

namespace output {

// Writes an RGB frame as an 8-bit PNG. On failure returns false and, when
// `reason` is given, says why in a few words ("No space left on device").
bool WritePng(const std::filesystem::path& path, const pc::Frame& frame, std::string* reason = nullptr);

}  // namespace output
