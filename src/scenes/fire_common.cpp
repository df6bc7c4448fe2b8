// The fire palette, the heat filter and the seeding random numbers shared by
// the doors scene and the fire scene.
#include "scenes/fire_common.h"

#include "platform/pc.h"
#include "scenes/random.h"

Palette FirePalette{};

namespace {

RandomGenerator generator;

pc::ModuleState reset([] {
  FirePalette.fill(0);
  generator = {};
});

}  // namespace

// The pointers aim into the two vectors, so Reserve must run before the cell accessors or
// FireStep, and resizing either vector elsewhere would leave them dangling.
void FireField::Reserve(int16_t rowCount) {
  rows = rowCount;
  first.assign(size_t(rowCount) * kWidth, 0);
  second.assign(size_t(rowCount) * kWidth, 0);
  source = first.data();
  target = second.data();
}

void FireField::Release() {
  first = {};
  second = {};
  source = target = nullptr;
  rows = 0;
}

// Only the pointers change places and no heat is copied; the frame just computed becomes the input
// of the next.
void FireField::Exchange() {
  uint8_t* t = source;
  source = target;
  target = t;
}

// For example, i = 10 gives red 2 * 63 / 23 = 5 and blue 16 - 4 = 12, and i = 31 reaches red 63.
void FireRampColour(int i, uint8_t* c) {
  auto ramp = [](int n) { return uint8_t(n * 63 / 23); };
  if (i <= 7) {
    c[2] = uint8_t(2 * i);
  } else if (i <= 15) {
    c[0] = ramp(i - 8);
    c[2] = uint8_t(16 - 2 * (i - 8));
  } else if (i <= 31) {
    c[0] = ramp(i - 8);
  } else if (i <= 55) {
    c[0] = 63;
    c[1] = ramp(i - 32);
  } else {
    c[0] = 63;
    c[1] = 63;
    c[2] = ramp(i - 56);
  }
}

void FireStep(FireField& field, int16_t x0, int16_t y0, int16_t width, int16_t height) {
  const uint8_t* src = field.source;
  uint8_t* dst = field.target;
  const int rows = field.rows;
  // Only the row is checked here, so columns x0 - 1 to x0 + width must lie within the field.
  auto cell = [&](int x, int y) -> uint16_t { return y < rows ? src[y * FireField::kWidth + x] : 0; };
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      uint16_t s = uint16_t(cell(x - 1, y) + cell(x, y) + cell(x + 1, y) + cell(x - 1, y + 1) +
                            cell(x + 1, y + 1) + cell(x - 1, y + 2) + cell(x, y + 2) + cell(x + 1, y + 2));
      uint8_t a = uint8_t(s >> 3);
      // A sum of 100 averages to 12 and stores 11. The test for 0 keeps a cold cell from wrapping
      // to 255.
      dst[y * FireField::kWidth + x] = a == 0 ? 0 : uint8_t(a - 1);
    }
    Spend(kFireRowCost + kFireCellCost * uint32_t(width));
  }
}

namespace fire {

void Randomize() {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  DosGetTime(hour, minute, second, hundredths);
  Spend(60);
  generator.Seed(uint32_t(hour) << 24 | uint32_t(minute) << 16 | uint32_t(second) << 8 | hundredths);
}

uint16_t Random(uint16_t n) {
  Spend(20);
  return generator.Next(n);
}

}  // namespace fire
