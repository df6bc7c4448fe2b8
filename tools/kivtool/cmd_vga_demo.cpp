// kivtool vga-demo OUTDIR: draws each palette, drawing, transition and text
// operation on a fresh machine and writes the frames the monitor would show
// as PNG images, including frame series taken at the retraces while the
// transitions and fades run.
#include <cstdio>
#include <filesystem>
#include <string>

#include "kivtool.h"
#include "output/png_writer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/rom_font.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/primitives.h"
#include "vga/text.h"
#include "vga/transitions.h"

namespace {

namespace fs = std::filesystem;

fs::path outDir;
int written = 0;
std::string failure;  // the first image that could not be written, and why; no more are tried

void Save(pc::Machine& m, const std::string& name) {
  if (!failure.empty()) return;
  pc::Frame frame;
  m.vga.Render(frame);
  fs::path path = outDir / (name + ".png");
  std::string reason;
  if (!output::WritePng(path, frame, &reason)) {
    failure = "cannot write " + path.string() + ": " + reason;
    return;
  }
  ++written;
}

// Shows what is drawn now: waits for the retrace that latches it, then saves.
void Shot(pc::Machine& m, const std::string& name) {
  WaitRetrace();
  Save(m, name);
}

// Saves every `every`-th frame presented while it is installed.
class SeriesSink : public pc::FrameSink {
 public:
  SeriesSink(std::string prefix, int every) : prefix_(std::move(prefix)), every_(every) {}
  void OnRetrace(pc::Machine& m) override {
    if (count_++ % every_ == 0) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_%03d", prefix_.c_str(), count_ - 1);
      Save(m, name);
    }
  }
  int frames() const { return count_; }

 private:
  std::string prefix_;
  int every_;
  int count_ = 0;
};

template <typename Fn>
int Series(pc::Machine& m, const std::string& prefix, int every, Fn fn) {
  SeriesSink sink(prefix, every);
  m.SetFrameSink(&sink);
  fn();
  WaitRetrace();  // the finished state
  m.SetFrameSink(nullptr);
  if (failure.empty()) std::printf("%-12s %3d frames\n", prefix.c_str(), sink.frames());
  return sink.frames();
}

// A palette of four ramps (grey, red, green, blue) and a rainbow.
Palette DemoPalette() {
  Palette p{};
  for (int i = 0; i < 64; ++i) {
    p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(i);
    p[3 * (64 + i)] = uint8_t(i);
    p[3 * (128 + i) + 1] = uint8_t(i);
    p[3 * (192 + i) + 2] = uint8_t(i);
  }
  return p;
}

// A picture on the current draw page: diagonal colour bands and a frame.
void Picture(uint8_t salt) {
  for (int y = 0; y < 200; ++y)
    FillSpan(0, 319, int16_t(y), uint8_t(64 * ((y / 50 + salt) % 4) + 20 + (y % 50)));
  for (int x = 0; x < 320; x += 20) DrawLine(int16_t(x), 0, int16_t(319 - x), 199, uint8_t(63 - salt * 8));
  FillRect(0, 0, 319, 3, 63);
  FillRect(0, 196, 319, 199, 63);
  FillRect(0, 0, 3, 199, 63);
  FillRect(316, 0, 319, 199, 63);
}

// The glyph sheet on page 3: the ROM font's letters blown up to 24x24 cells.
void GlyphSheet() {
  const uint8_t* font = pc::RomFont8x8();
  SetDrawPage(3);
  FillRect(0, 0, 319, 199, 0);
  for (int c = 'A'; c <= ']' + 1; ++c) {
    GlyphCell cell = BigGlyphCell(char(c));
    uint8_t ch = uint8_t(c <= ']' ? c : ' ');
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k)
        if (font[8 * ch + j] & (0x80 >> k))
          FillRect(int16_t(cell.x + 3 * k), int16_t(cell.y + 3 * j), int16_t(cell.x + 3 * k + 2),
                   int16_t(cell.y + 3 * j + 2), uint8_t(150 + j * 4));
  }
}

void Primitives(pc::Machine& m) {
  SetPlanarMode();
  SetPalette(DemoPalette(), 0, 255);
  // Spans at every start and end phase, 1..40 pixels long.
  for (int i = 0; i < 40; ++i)
    FillSpan(int16_t(4 + i % 4), int16_t(4 + i % 4 + i), int16_t(4 + i), uint8_t(100 + i));
  FillRect(60, 4, 139, 43, 200);
  for (int i = 0; i < 8; ++i) PutPixel(int16_t(62 + 2 * i), 6, 63);
  // A fan of lines from one point.
  for (int a = 0; a <= 320; a += 16) DrawLine(230, 100, int16_t(a), 0, uint8_t(130 + a / 8));
  for (int a = 0; a <= 320; a += 16) DrawLine(230, 100, int16_t(a), 199, uint8_t(66 + a / 8));
  // Sprites: a 20x16 picture grabbed from page 1, drawn at every phase and
  // clipped on all four sides.
  SetDrawPage(1);
  FillRect(0, 0, 19, 15, 0);
  FillRect(2, 2, 17, 13, 255);
  DrawLine(0, 0, 19, 15, 63);
  DrawLine(0, 15, 19, 0, 63);
  FillRect(8, 6, 11, 9, 0);  // a transparent hole
  PlanarBlock block;
  GrabBlock(1, 0, 0, 20, 16, block);
  for (int k = 0; k < 4; ++k) DrawSprite(0, int16_t(10 + 25 * k + k), 60, block);
  DrawSprite(0, -8, 120, block);
  DrawSprite(0, 310, 120, block);
  DrawSprite(0, 150, -6, block);
  DrawSprite(0, 150, 192, block);
  DrawSprite(0, -10, -10, block);
  DrawSprite(0, 312, 190, block);
  FreeBlock(block);
  // CopyBlock through the latches.
  SetDrawPage(2);
  Picture(1);
  LatchWriteMode();
  CopyBlock(2, 0, 0, 80, 40, 0, 10, 150, false);
  NormalWriteMode();
  SetDrawPage(0);
  Shot(m, "primitives");
}

void Palettes(pc::Machine& m) {
  SetPlanarMode();
  Picture(0);
  SetPalette(DemoPalette(), 0, 255);
  Shot(m, "palette");
  Series(m, "fadeout", 8, [] { FadeOut(1); });
  Series(m, "fadein", 8, [] { FadeIn(1); });
  FlashWhite();
  Shot(m, "flashwhite");
  RestorePalette();
  Shot(m, "restored");
  SumToGrey(0, 255);
  Shot(m, "grey");
}

void Transitions(pc::Machine& m) {
  SetPlanarMode();
  SetPalette(DemoPalette(), 0, 255);
  SetDrawPage(0);
  Picture(0);
  SetDrawPage(1);
  Picture(2);
  SetDrawPage(0);
  ShowPage(0);
  WaitRetrace();
  Series(m, "dissolve", 1, [] { DissolveCopy(0, 1, 0); });
  Series(m, "wipe3", 1, [] { WipeTransition(3); });
  for (int pattern = 0; pattern <= 8; ++pattern) {
    if (pattern == 3) continue;
    LatchWriteMode();
    CopyPage(1, 0);
    NormalWriteMode();
    WaitRetrace();
    Series(m, "wipe" + std::to_string(pattern), 4, [pattern] { WipeTransition(uint8_t(pattern)); });
  }
}

void Text(pc::Machine& m) {
  SetLinearMode();
  SetPalette(DemoPalette(), 0, 255);
  const uint8_t* font = pc::RomFont8x8();
  for (int i = 0; i < 2048; ++i) Font8[i] = font[i];
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) Poke8(0xA000, uint16_t(y * 320 + x), uint8_t(192 + (x + y) / 16 % 24));
  DrawChar8(0, 0, 3, '*', 255);
  TypeText8(8, 16,
            "TypeText8 wraps at the right edge of the screen and stops after eighty characters: "
            "this part is never typed",
            63);
  TypeText8(312, 48, "AB", 127);
  Shot(m, "text8");

  SetPlanarMode();
  SetPalette(DemoPalette(), 0, 255);
  GlyphSheet();
  SetDrawPage(0);
  Picture(3);
  FillRect(0, 150, 319, 185, 0);
  LatchWriteMode();
  DrawBigText(90, 155, "A DEMO", 0);
  DrawBigText(2, 120, "XYZ[\\]", 0);
  NormalWriteMode();
  ShowPage(0);
  Shot(m, "bigtext");
  ShowPage(3);
  Shot(m, "glyphsheet");
}

constexpr const char* kHelp =
    "usage: kivtool vga-demo OUTDIR\n"
    "Draws each palette, drawing, transition and text operation on a fresh machine and\n"
    "writes the frames the monitor shows as PNG images into OUTDIR (made when missing),\n"
    "with frame series taken at the retraces while the fades and transitions run.\n";

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (kivtool::IsOption(argv[i]))
      return kivtool::BadUsage("vga-demo", std::string("unknown option ") + argv[i]);
  if (argc != 2) return kivtool::BadUsage("vga-demo", argc < 2 ? "no OUTDIR given" : "one OUTDIR only");
  outDir = argv[1];
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec)
    return kivtool::Failure("vga-demo", "cannot make the folder " + outDir.string() + ": " + ec.message());
  if (!fs::is_directory(outDir, ec))
    return kivtool::Failure("vga-demo", "cannot make the folder " + outDir.string() + ": it is not a folder");
  pc::Machine m;
  try {
    Primitives(m);
    if (failure.empty()) Palettes(m);
    if (failure.empty()) Transitions(m);
    if (failure.empty()) Text(m);
  } catch (const pc::ProgramExit& e) {
    return kivtool::Failure("vga-demo", "program exit " + std::to_string(e.code));
  }
  if (!failure.empty()) return kivtool::Failure("vga-demo", failure);
  std::printf("%d images in %s\n", written, outDir.c_str());
  return 0;
}

KivtoolCommand command("vga-demo", "vga-demo OUTDIR   draw every display operation into PNG images", kHelp,
                       Run);

}  // namespace
