// Raw palette and font members of kiv.dat.
#pragma once

#include <string_view>

#include "archive/archive.h"
#include "vga/shared.h"

void LoadPalette(Palette& palette, std::string_view fileName, ArchiveOffset offset);
void LoadFont8(std::string_view fileName, ArchiveOffset offset);
