// Placeholder until the real unit lands: keeps the show's script running.
#include "archive/archive.h"

uint8_t PictureError = 0;
Palette PicturePalette{};
uint8_t* ScreenBuffer = nullptr;
void LoadPicture(std::string_view, bool, bool, ArchiveOffset, ArchiveOffset) {}
void ShowBuffer(bool) {}
void BufferPixel(int16_t, int16_t, uint8_t) {}
