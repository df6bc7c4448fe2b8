// Placeholder until the real unit lands: keeps the show's script running.
#include "archive/resources.h"

void LoadPalette(Palette& palette, std::string_view, ArchiveOffset) { palette = {}; }
void LoadFont8(std::string_view, ArchiveOffset) {}
