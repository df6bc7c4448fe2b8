// Raw members of kiv.dat: any member's bytes, the palettes and the font.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/archive.h"
#include "vga/shared.h"

// How a member is read: one DOS read per byte, or as few reads as DOS allows
// (64 KB - 1 each).
enum class MemberReads { kByteByByte, kWhole };
// Reads `count` bytes of `fileName` from `offset` into `out`; a failing DOS
// call or a file that ends early ends the program with a run-time error.
void ReadMember(std::string_view fileName, ArchiveOffset offset, void* out, uint32_t count,
                MemberReads reads);

void LoadPalette(Palette& palette, std::string_view fileName, ArchiveOffset offset);
void LoadFont8(std::string_view fileName, ArchiveOffset offset);
