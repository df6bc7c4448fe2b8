/*
 * Replaces or blanks a whole page in visible stages. DissolveCopy and wipe pattern 0 share one
 * schedule, in which bands starting every 10 lines grow by a line per pass and lines already done
 * are handled again. The other patterns draw lines in colour 0 through DrawLine, so they act on
 * the page in DrawSegment.
 */
#include "vga/transitions.h"

#include "platform/pc.h"
#include "vga/display.h"
#include "vga/primitives.h"
#include "vga/video_window.h"

namespace {

// Pass 28 is the first to reach the last line: band 19 then covers 190..190 + 28 - 19 = 199.
constexpr int kPasses = 28;
constexpr int16_t kLine = 80;
constexpr uint16_t kSpareArea = 64000;  // below page 3, cleared by SetPlanarMode

// Calls fn(line) for every line of the bands schedule, pass by pass.
template <typename Fn>
void ForEachBandLine(Fn fn) {
  for (int pass = 1; pass <= kPasses; ++pass)
    for (int band = 0; band < pass; ++band)
      for (int line = 10 * band; line <= 10 * band + pass - band && line < 200; ++line) {
        Spend(4);
        fn(int16_t(line));
      }
}

}  // namespace

// Repeats the loops of ForEachBandLine for one pass, so the two must change together. Pass 2 gives
// 0, 1, 2, 10, 11; from pass 10 on bands overlap and a line can appear twice.
std::vector<int16_t> BandsPassLines(int pass) {
  std::vector<int16_t> lines;
  for (int band = 0; band < pass; ++band)
    for (int line = 10 * band; line <= 10 * band + pass - band && line < 200; ++line)
      lines.push_back(int16_t(line));
  return lines;
}

void DissolveCopy(uint16_t skip, uint16_t sourcePage, uint16_t targetPage) {
  if (skip != 0) return;
  // Move8 carries all four planes only in this mode; the normal mode must be back afterwards for
  // drawing that stores colours.
  LatchWriteMode();
  uint16_t fromSeg = vgawin::PageSegment(int16_t(sourcePage));
  uint16_t toSeg = vgawin::PageSegment(int16_t(targetPage));
  ForEachBandLine([&](int16_t line) {
    uint16_t off = uint16_t(line * kLine);
    for (int b = 0; b < kLine; ++b) vgawin::Move8(fromSeg, uint16_t(off + b), toSeg, uint16_t(off + b));
    Spend(kLine);
  });
  NormalWriteMode();
}

void WipeTransition(uint8_t pattern) {
  NormalWriteMode();
  auto line = [](int x1, int y1, int x2, int y2) {
    DrawLine(int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), 0);
  };
  switch (pattern) {
    case 0: {
      uint16_t seg = DrawSegment;
      ForEachBandLine([&](int16_t y) {
        uint16_t off = uint16_t(y * kLine);
        for (int b = 0; b < kLine; ++b)
          vgawin::Store8(seg, uint16_t(off + b), vgawin::Load8(kVideoSegment, uint16_t(kSpareArea + b)));
        Spend(kLine);
      });
      break;
    }
    case 1:
      for (int i = 0; i <= 200; ++i) {
        line(0, i, 319, i);
        line(0, 200 - i, 319, 200 - i);
      }
      break;
    case 2:
      // Both lines pass through the middle of the screen and turn about it as i grows; pattern 3
      // runs the same steps backwards.
      for (int i = 0; i <= 259; ++i) {
        line(i, 0, 320 - i, 199);
        line(0, i, 320, 199 - i);
      }
      break;
    case 3:
      for (int i = 259; i >= 0; --i) {
        line(i, 0, 320 - i, 199);
        line(0, i, 320, 199 - i);
      }
      break;
    case 4:
      // The upper line takes the even rows going down and the lower one the odd rows going up, so
      // together they cover all 200.
      for (int i = 0; i <= 198; i += 2) {
        line(0, i, 319, i);
        line(0, 199 - i, 319, 199 - i);
      }
      break;
    case 5:
      // Starts on the diagonal from top left to bottom right and moves out to the other two
      // corners; pattern 6 closes in the opposite order.
      for (int i = 0; i <= 319; ++i) {
        line(i, 0, 319, 199 - i);
        line(0, i, 319 - i, 199);
      }
      break;
    case 6:
      for (int i = 319; i >= 0; --i) {
        line(i, 0, 319, 199 - i);
        line(0, i, 319 - i, 199);
      }
      break;
    case 7:
      // Works out from both diagonals toward all four corners, and pattern 8 runs it in reverse.
      for (int i = 0; i <= 158; ++i) {
        line(i, 0, 319, 199 - i);
        line(0, i, 319 - i, 199);
        line(0, 199 - i, 319 - i, 0);
        line(i, 199, 319, i);
      }
      break;
    case 8:
      for (int i = 158; i >= 0; --i) {
        line(i, 0, 319, 199 - i);
        line(0, i, 319 - i, 199);
        line(0, 199 - i, 319 - i, 0);
        line(i, 199, 319, i);
      }
      break;
    default:
      break;
  }
}
