// kiv_show_report: turns one headless run of the show (its trace, the card's
// WAV, a PNG every fifth of a second and the --stats table) into a contact
// sheet and a Markdown report: loudness per module, the loudness jump at
// every cued row, the level steps in near-silence that are heard as clicks,
// silences and black stretches longer than a second, and the energy the
// card's interpolation folds from each module's samples.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "aliasing.h"
#include "loudness.h"
#include "mod_timeline.h"
#include "platform/rom_font.h"

namespace fs = std::filesystem;

namespace {

// The modules in the order the show plays them, with the rows the script waits for.
struct ModuleCues {
  const char* file;
  // Pairs of order and row, compared with the same two numbers in the trace.
  std::vector<std::pair<int, int>> cues;
};
// The order of this table matters: SplitModules starts at the first entry and moves down one at
// each break in the row reads.
const ModuleCues kShowModules[] = {
    {"cyborg.mod", {{2, 0}, {2, 30}, {3, 0}, {3, 30}, {4, 0}, {4, 57}, {5, 40}}},
    {"faces.mod", {{7, 0}, {9, 0}, {23, 0}, {23, 30}, {27, 0}}},
    {"burning.mod", {}},
    {"alarm.mod", {}},
    {"break.mod", {}},
    {"abspann.mod", {}},
};

struct Row {
  double seconds;
  int order, row;
};
struct SceneMark {
  double seconds;
  std::string name;
};

struct Trace {
  std::vector<Row> rows;
  std::vector<SceneMark> scenes;  // starts
};

// Each line is a time in seconds, a category and its fields, such as "12.5 row 2 30". Lines that
// do not fit, and other categories, are skipped. It fails just when the file cannot be opened, so
// an empty trace still counts as read.
bool ReadTrace(const fs::path& path, Trace& t) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double at;
    std::string category;
    if (!(s >> at >> category)) continue;
    if (category == "row") {
      Row r{at, 0, 0};
      if (s >> r.order >> r.row) t.rows.push_back(r);
    } else if (category == "scene") {
      std::string name, what;
      // Other scene events are dropped, so each mark is a moment where a scene begins.
      if (s >> name >> what && what == "start") t.scenes.push_back({at, name});
    }
  }
  return true;
}

// ---- the contact sheet

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Clips to the image, so Text and Shrink may draw across an edge without checks of their own.
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
  // A glyph is 8 bytes, one per row, with the top bit leftmost. Clear bits leave the background as
  // it is. The cast to uint8_t keeps characters above 127 from giving a negative index.
  void Text(int x, int y, const std::string& s, uint8_t grey) {
    const uint8_t* font = pc::RomFont8x8();
    for (size_t i = 0; i < s.size(); ++i)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          if (font[uint8_t(s[i]) * 8 + row] & (0x80 >> col))
            Put(x + int(i) * 8 + col, y + row, grey, grey, grey);
  }
};

bool ReadPng(const fs::path& path, Image& img) {
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return false;
  p.format = PNG_FORMAT_RGB;
  img.width = int(p.width), img.height = int(p.height);
  // The size macro depends on the format, so the format has to be set before this.
  img.rgb.resize(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, img.rgb.data(), 0, nullptr)) {
    png_image_free(&p);
    return false;
  }
  return true;
}

bool WritePng(const fs::path& path, const Image& img) {
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = png_uint_32(img.width), p.height = png_uint_32(img.height);
  p.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed, which is how Image stores them.
  return png_image_write_to_file(&p, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

// Area-averaged copy of `src` into a w x h box of `dst` at (x0, y0).
void Shrink(const Image& src, Image& dst, int x0, int y0, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Shrinking 320 columns to 160 makes x = 5 cover source columns 10 and 11. When the source
      // is smaller than the box, the max still gives one pixel, so n cannot be 0 in the division
      // below.
      int sx0 = x * src.width / w, sx1 = std::max(sx0 + 1, (x + 1) * src.width / w);
      int sy0 = y * src.height / h, sy1 = std::max(sy0 + 1, (y + 1) * src.height / h);
      unsigned sum[3] = {0, 0, 0}, n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx, ++n)
          for (int c = 0; c < 3; ++c) sum[c] += src.rgb[(size_t(sy) * src.width + sx) * 3 + c];
      dst.Put(x0 + x, y0 + y, uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n));
    }
}

// Cuts off fractions: 125.9 seconds gives "2:05".
std::string Clock(double s) {
  char b[16];
  std::snprintf(b, sizeof b, "%d:%02d", int(s) / 60, int(s) % 60);
  return b;
}

// The last mark at or before t wins, so the marks must be in time order. Before the first scene
// the name is "-".
std::string SceneAt(const std::vector<SceneMark>& scenes, double t) {
  std::string name = "-";
  for (const auto& s : scenes)
    if (s.seconds <= t) name = s.name;
  return name;
}

// The frame files (named with their retrace number), in order.
std::vector<std::pair<long, fs::path>> FrameFiles(const fs::path& dir) {
  std::vector<std::pair<long, fs::path>> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    size_t digit = name.find_first_of("0123456789");
    // This test has to come before std::stol, which throws when there is no digit to read.
    if (e.path().extension() != ".png" || digit == std::string::npos) continue;
    // The number runs from the first digit to the next other character. Sorting by it puts 1000
    // after 999 even when the names are not padded with zeros.
    files.push_back({std::stol(name.substr(digit)), e.path()});
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The frames two seconds apart (every 140th retrace), for the sheet and
// the caption measures.
std::vector<std::pair<long, fs::path>> SheetFrames(const fs::path& dir) {
  auto files = FrameFiles(dir);
  files.erase(std::remove_if(files.begin(), files.end(), [](const auto& f) { return f.first % 140 != 0; }),
              files.end());
  return files;
}

// Stretches of at least `minimum` seconds in which every frame is black: no
// more than one pixel in a thousand brighter than a luma of 16 (of 255).
// Each frame stands for the time up to the next one.
struct Stretch {
  double from, to;
};
std::vector<Stretch> BlackStretches(const fs::path& dir, double minimum) {
  std::vector<Stretch> out;
  auto files = FrameFiles(dir);
  double start = -1;  // of the stretch under way
  for (size_t i = 0; i < files.size(); ++i) {
    Image f;
    bool black = false;
    if (ReadPng(files[i].second, f)) {
      size_t bright = 0;
      for (size_t p = 0; p + 2 < f.rgb.size(); p += 3)
        bright += 0.2126 * f.rgb[p] + 0.7152 * f.rgb[p + 1] + 0.0722 * f.rgb[p + 2] > 16;
      black = bright * 1000 <= f.rgb.size() / 3;
    }
    double t = files[i].first / 70.0;
    if (black && start < 0) start = t;
    if ((!black || i + 1 == files.size()) && start >= 0) {
      double end = black ? t + (i ? t - files[i - 1].first / 70.0 : 0) : t;
      if (end - start > minimum) out.push_back({start, end});
      start = -1;
    }
  }
  return out;
}

// Stretches longer than `minimum` seconds whose every 10 ms holds less
// than -60 dBFS (RMS of the louder channel).
std::vector<Stretch> Silences(const loudness::Wav& w, double minimum) {
  std::vector<Stretch> out;
  const size_t block = size_t(w.rate * 0.01);
  double start = -1;  // of the silence under way
  for (size_t b = 0; b * block < w.frames(); ++b) {
    double loudest = 0;
    for (int c = 0; c < w.channels; ++c) {
      double sum = 0;
      size_t n = 0;
      for (size_t i = b * block; i < std::min(w.frames(), (b + 1) * block); ++i, ++n) {
        double v = w.samples[i * size_t(w.channels) + size_t(c)] / 32768.0;
        sum += v * v;
      }
      loudest = std::max(loudest, n ? sum / double(n) : 0.0);
    }
    bool quiet = loudest < 1e-6;  // -60 dBFS
    double t = double(b * block) / w.rate;
    bool last = (b + 1) * block >= w.frames();
    if (quiet && start < 0) start = t;
    if ((!quiet || last) && start >= 0) {
      double end = quiet ? double(w.frames()) / w.rate : t;
      if (end - start > minimum) out.push_back({start, end});
      start = -1;
    }
  }
  return out;
}

// One thumbnail per frame file (named with its retrace number), labelled
// with its time and, where a new scene has begun, the scene's name.
bool ContactSheet(const fs::path& dir, const std::vector<SceneMark>& scenes, const fs::path& out,
                  int& count) {
  auto files = SheetFrames(dir);
  count = int(files.size());
  if (files.empty()) return false;
  // Every frame is shown at the 4:3 shape of the monitor, whatever its pixel grid.
  const int columns = 12, thumbW = 160, thumbH = thumbW * 3 / 4, label = 10, gap = 4;
  Image sheet;
  sheet.width = columns * (thumbW + gap) + gap;
  int rows = (count + columns - 1) / columns;
  sheet.height = rows * (thumbH + label + gap) + gap;
  sheet.rgb.assign(size_t(sheet.width) * sheet.height * 3, 24);
  std::string lastScene;
  for (int i = 0; i < count; ++i) {
    Image frame;
    if (!ReadPng(files[i].second, frame)) return false;
    int x = gap + (i % columns) * (thumbW + gap), y = gap + (i / columns) * (thumbH + label + gap);
    Shrink(frame, sheet, x, y, thumbW, thumbH);
    double t = files[i].first / 70.0;
    std::string scene = SceneAt(scenes, t), text = Clock(t);
    if (scene != lastScene) text += " " + scene;
    lastScene = scene;
    sheet.Text(x, y + thumbH + 1, text.substr(0, thumbW / 8), scene == lastScene ? 200 : 255);
  }
  return WritePng(out, sheet);
}

// ---- caption contrast

double Luminance(const uint8_t* rgb) {
  // Relative luminance, from 0 for black to 1 for white. The sRGB curve has to be undone before
  // weighting, because the weights apply to linear light.
  double sum = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    double v = rgb[c] / 255.0;
    sum += weight[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

struct CaptionContrast {
  double seconds;
  size_t pixels;         // caption pixels with a neighbour of another colour
  double lowest, fifth;  // contrast ratios: the lowest and the 5th percentile
};

// The rotation scene types its captions in palette colours 254 and 255 of
// the rotation palette: in each of its frames, the contrast ratio between a
// caption pixel and each of its eight neighbours that is not caption.
std::vector<CaptionContrast> CaptionContrasts(const fs::path& frames, const fs::path& archive,
                                              const std::vector<SceneMark>& scenes) {
  std::vector<CaptionContrast> out;
  std::ifstream in(archive, std::ios::binary);
  std::vector<uint8_t> dat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t palette = 0x1EA50;
  if (dat.size() < palette + 768) return out;
  uint8_t caption[2][3];
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 3; ++c) caption[k][c] = uint8_t((dat[palette + (254 + k) * 3 + c] & 63) * 255 / 63);
  for (const auto& [retrace, path] : SheetFrames(frames)) {
    double t = retrace / 70.0;
    Image f;
    if (SceneAt(scenes, t) != "RotozoomScene" || !ReadPng(path, f)) continue;
    auto isCaption = [&](int x, int y) {
      const uint8_t* p = &f.rgb[(size_t(y) * f.width + x) * 3];
      return std::memcmp(p, caption[0], 3) == 0 || std::memcmp(p, caption[1], 3) == 0;
    };
    std::vector<double> ratios;
    for (int y = 1; y + 1 < f.height; ++y)
      for (int x = 1; x + 1 < f.width; ++x) {
        if (!isCaption(x, y)) continue;
        double lc = Luminance(&f.rgb[(size_t(y) * f.width + x) * 3]);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (isCaption(x + dx, y + dy)) continue;
            double ln = Luminance(&f.rgb[(size_t(y + dy) * f.width + x + dx) * 3]);
            ratios.push_back((std::max(lc, ln) + 0.05) / (std::min(lc, ln) + 0.05));
          }
      }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    out.push_back({t, ratios.size(), ratios.front(), ratios[ratios.size() / 20]});
  }
  return out;
}

// ---- the music

struct Span {
  // Points into the constant table, so it stays valid however spans are copied.
  const ModuleCues* module = nullptr;
  size_t firstRow = 0, endRow = 0;  // row reads [firstRow, endRow) of the trace
  double start = 0, end = 0;
};

// Splits the trace's row reads into the modules the show plays: a read that
// does not continue the current module's song (the next row at the next
// tick, as a walk of that module gives it) starts the next module.
std::vector<Span> SplitModules(const Trace& t, const fs::path& data, double endSeconds) {
  std::vector<Span> spans;
  using Key = std::pair<int, int>;
  // For each module, maps a position to the positions that may follow it and the delay until then.
  // It holds a list because a song can pass the same position again and go on differently or at
  // another speed.
  std::vector<std::map<Key, std::vector<std::pair<Key, double>>>> next(std::size(kShowModules));
  for (size_t k = 0; k < std::size(kShowModules); ++k) {
    std::ifstream in(data / kShowModules[k].file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto info = music::ParseMod(bytes);
    // The vector was sized beforehand, so a module that is skipped does not shift the index of the
    // later ones.
    if (!info) continue;
    auto walk = music::Timeline(*info, 600);
    for (size_t i = 0; i + 1 < walk.size(); ++i)
      next[k][{walk[i].order, walk[i].row}].push_back(
          {{walk[i + 1].order, walk[i + 1].row}, walk[i + 1].seconds - walk[i].seconds});
  }
  size_t k = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    bool continues = false;
    if (!spans.empty()) {
      // A span exists from the first read on, so i is at least 1 here and i - 1 is valid.
      const Row &a = t.rows[i - 1], &b = t.rows[i];
      // Both the position and the delay, within 10 ms, must match; the delay tells a restart from
      // a normal step when the positions happen to agree.
      for (const auto& [key, dt] : next[k][{a.order, a.row}])
        if (key == Key{b.order, b.row} && std::fabs(b.seconds - a.seconds - dt) < 0.01) continues = true;
      if (!continues && k + 1 < std::size(kShowModules))
        ++k;
      else if (!continues)
        continues = true;  // past the last module: keep it
    }
    // The first read opens the first module; after that a span opens just when k has moved on.
    if (!continues) spans.push_back({&kShowModules[k], i, i, t.rows[i].seconds, 0});
    spans.back().endRow = i + 1;
  }
  // Ends are known once all starts are. Any pause after a module counts as part of it, and the
  // last one runs to the end of the recording.
  for (size_t s = 0; s < spans.size(); ++s)
    spans[s].end = s + 1 < spans.size() ? spans[s + 1].start : endSeconds;
  return spans;
}

// Loudness jump of a row: its first 150 ms against the two bars (32 rows) before it.
double RowJump(const std::vector<double>& blocks, const Trace& t, size_t i) {
  // Needs i to be at least 32. Both callers keep 32 rows from the span's start, so the comparison
  // stays inside one module. It counts rows as they were played, so pattern jumps do not matter.
  return loudness::Jump(blocks, t.rows[i].seconds, t.rows[i - 32].seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: kiv_show_report RUNDIR DATADIR OUTDIR [BEFOREDATADIR]\n"
                 "  RUNDIR holds show.trace, show.wav, stats.txt and frames/ of one headless run;\n"
                 "  BEFOREDATADIR, the data of an earlier build, adds its folded energy beside\n");
    return 2;
  }
  fs::path run = argv[1], data = argv[2], out = argv[3];
  const fs::path before = argc == 5 ? fs::path(argv[4]) : fs::path();
  Trace trace;
  loudness::Wav wav;
  if (!ReadTrace(run / "show.trace", trace))
    return std::fprintf(stderr, "cannot read %s\n", (run / "show.trace").c_str()), 1;
  if (!loudness::ReadWav(run / "show.wav", wav))
    return std::fprintf(stderr, "cannot read %s\n", (run / "show.wav").c_str()), 1;
  fs::create_directories(out);
  int frames = 0;
  if (!ContactSheet(run / "frames", trace.scenes, out / "show-sheet.png", frames)) {
    std::fprintf(stderr, "cannot make the contact sheet from %s\n", (run / "frames").c_str());
    return 1;
  }

  double length = double(wav.frames()) / wav.rate;
  auto blocks = loudness::KWeightedBlocks(wav.samples.data(), wav.frames(), wav.channels, wav.rate);
  auto spans = SplitModules(trace, data, length);
  std::ostringstream md;
  md << "# The show as it looks and sounds\n\n"
     << "Made by `scripts/show-report.sh` from one headless run on the default profile. "
     << "The contact sheet holds a frame every 2 s (" << frames << " frames), labelled with the "
     << "virtual time and the scene that begins there.\n\n![contact sheet](show-sheet.png)\n\n";

  md << "## Loudness per module\n\nMeasured on the card's output while each module plays in the show "
     << "(K-weighted, gated, as broadcast loudness meters do).\n\n"
     << "| module | from s | to s | integrated LUFS | loudest 400 ms LUFS | sample peak dBFS |\n"
     << "|---|---:|---:|---:|---:|---:|\n";
  char line[256];
  for (const Span& s : spans) {
    size_t b0 = size_t(s.start / loudness::kBlockSeconds), b1 = size_t(s.end / loudness::kBlockSeconds);
    double loudest = -70;
    for (size_t b = b0; b + 40 <= b1; b += 10)
      loudest = std::max(loudest, loudness::Lufs(loudness::MeanPower(blocks, b, b + 40)));
    int peak = 0;
    size_t f1 = std::min(wav.frames(), size_t(s.end * wav.rate));
    for (size_t i = size_t(s.start * wav.rate) * wav.channels; i < f1 * wav.channels; ++i)
      peak = std::max(peak, std::abs(int(wav.samples[i])));
    std::snprintf(line, sizeof line, "| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", s.module->file, s.start,
                  s.end, loudness::IntegratedLufs(blocks, b0, b1), loudest,
                  20 * std::log10(std::max(peak, 1) / 32768.0));
    md << line;
  }

  md << "\n## Cue accents\n\nEach cued row's loudness jump: its first 150 ms against the two bars (32 rows) "
     << "before it, and where that jump ranks among all rows of the module (percentile).\n\n"
     << "| module | cue | at s | jump LU | percentile |\n|---|---|---:|---:|---:|\n";
  for (const Span& s : spans) {
    std::vector<double> jumps;
    for (size_t i = s.firstRow + 32; i < s.endRow; ++i) jumps.push_back(RowJump(blocks, trace, i));
    for (auto [order, row] : s.module->cues) {
      for (size_t i = s.firstRow; i < s.endRow; ++i) {
        if (trace.rows[i].order != order || trace.rows[i].row != row) continue;
        char cue[24];
        std::snprintf(cue, sizeof cue, "(%d,%d)", order, row);
        if (i < s.firstRow + 32) {
          std::snprintf(line, sizeof line, "| %s | %s | %.2f | - | - |\n", s.module->file, cue,
                        trace.rows[i].seconds);
        } else {
          double jump = RowJump(blocks, trace, i);
          double below =
              double(std::count_if(jumps.begin(), jumps.end(), [&](double j) { return j < jump; }));
          std::snprintf(line, sizeof line, "| %s | %s | %.2f | %+.1f | %.0f |\n", s.module->file, cue,
                        trace.rows[i].seconds, jump, 100 * below / double(jumps.size()));
        }
        md << line;
        break;
      }
    }
  }

  md << "\n## Caption contrast\n\nIn the frames of the rotation scene: the contrast ratio between caption "
     << "pixels (colours 254 and 255) and their neighbours of other colours (4.5:1 reads well).\n\n"
     << "| at s | pixel pairs | lowest | 5th percentile |\n|---:|---:|---:|---:|\n";
  for (const auto& c : CaptionContrasts(run / "frames", data / "kiv.dat", trace.scenes)) {
    std::snprintf(line, sizeof line, "| %.0f | %zu | %.1f:1 | %.1f:1 |\n", c.seconds, c.pixels, c.lowest,
                  c.fifth);
    md << line;
  }

  auto steps = loudness::QuietSteps(wav.samples.data(), wav.frames(), wav.channels, wav.rate);
  md << "\n## Clicks in near-silence\n\nSteps of the output's level of -50 dBFS or more between 10 ms "
     << "stretches that hold less than -45 dBFS of sound, the step at least eight times that sound.\n\n";
  if (steps.empty())
    md << "None.\n";
  else
    md << "| at s | step dBFS | scene |\n|---:|---:|---|\n";
  for (const auto& st : steps) {
    std::snprintf(line, sizeof line, "| %.2f | %.1f | %s |\n", st.seconds, st.dbfs,
                  SceneAt(trace.scenes, st.seconds).c_str());
    md << line;
  }

  md << "\n## Silences and black stretches\n\nSilences: stretches longer than 1 s in which every 10 ms of "
        "the "
     << "card's output holds less than -60 dBFS. Black stretches: longer than 1 s in which every frame (one "
     << "every fifth of a second) is black (no more than one pixel in a thousand above a luma of 16 of "
        "255).\n\n";
  {
    auto silences = Silences(wav, 1.0);
    auto blacks = BlackStretches(run / "frames", 1.0);
    if (silences.empty() && blacks.empty()) md << "None.\n";
    if (!silences.empty() || !blacks.empty())
      md << "| what | from s | to s | length s | scene |\n|---|---:|---:|---:|---|\n";
    for (auto [list, what] : {std::pair{&silences, "silence"}, std::pair{&blacks, "black"}})
      for (const Stretch& st : *list) {
        std::snprintf(line, sizeof line, "| %s | %.2f | %.2f | %.2f | %s |\n", what, st.from, st.to,
                      st.to - st.from, SceneAt(trace.scenes, st.from + 0.01).c_str());
        md << line;
      }
  }

  md << "\n## Folded energy\n\nThe card reads each sample at a step of (its rate) / (the card's rate) points "
     << "an output sample and interpolates linearly: the images of the sample's spectrum around every "
        "multiple "
     << "of its playback rate, and any part of it above the card's Nyquist frequency, sound where the sample "
        "holds "
     << "nothing. For every sample at every note its patterns strike (slides and vibrato aside), that energy "
     << "against the energy played where it belongs, from the sample's spectrum; summed over the strikes, "
     << "weighted by the sample's volume. Also, from this run's output while each module plays, the share of "
     << "the energy above 10 kHz.\n\n"
     << "| module | folded dB | most folded sample | its dB | output above 10 kHz dB "
        "|\n|---|---:|---|---:|---:|\n";
  auto foldsOf = [](const fs::path& dir) {
    std::map<std::string, aliasing::ModuleFold> folds;
    if (dir.empty()) return folds;
    for (const ModuleCues& mc : kShowModules) {
      std::ifstream in(dir / mc.file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      folds[mc.file] = aliasing::FoldedEnergy(bytes);
    }
    return folds;
  };
  auto folds = foldsOf(data), earlier = foldsOf(before);
  for (const ModuleCues& mc : kShowModules) {
    const aliasing::ModuleFold& f = folds[mc.file];
    if (!f.ok) continue;
    const aliasing::SampleFold* worst = nullptr;
    for (const auto& sf : f.samples)
      if (!worst || sf.foldedDb > worst->foldedDb) worst = &sf;
    double above = -200, frames = 0, weighted = 0;
    for (const Span& sp : spans) {
      if (sp.module != &mc) continue;
      size_t a = size_t(sp.start * wav.rate), b = std::min(wav.frames(), size_t(sp.end * wav.rate));
      if (b <= a + 4096) continue;
      weighted +=
          std::pow(10,
                   aliasing::EnergyAboveDb(wav.samples.data(), a, b, wav.channels, wav.rate, 10000) / 10) *
          double(b - a);
      frames += double(b - a);
    }
    if (frames > 0) above = 10 * std::log10(std::max(weighted / frames, 1e-20));
    std::string then = "";
    if (earlier.count(mc.file) && earlier[mc.file].ok) {
      char b[32];
      std::snprintf(b, sizeof b, " (before %.1f)", earlier[mc.file].foldedDb);
      then = b;
    }
    std::snprintf(line, sizeof line, "| %s | %.1f%s | %s | %.1f | %.1f |\n", mc.file, f.foldedDb,
                  then.c_str(), worst ? worst->name.c_str() : "-", worst ? worst->foldedDb : 0.0, above);
    md << line;
  }
  for (const char* file : {"alarm.mod", "burning.mod"}) {
    const aliasing::ModuleFold& f = folds[file];
    if (!f.ok) continue;
    md << "\n"
       << file << ", sample by sample:\n\n| sample | strikes | periods | folded dB |\n|---|---:|---|---:|\n";
    for (const auto& sf : f.samples) {
      std::snprintf(line, sizeof line, "| %d %s | %d | %d..%d | %.1f |\n", sf.number, sf.name.c_str(),
                    sf.strikes, sf.lowestPeriod, sf.highestPeriod, sf.foldedDb);
      md << line;
    }
    if (earlier.count(file) && earlier[file].ok) {
      md << "\nBefore:\n\n| sample | strikes | periods | folded dB |\n|---|---:|---|---:|\n";
      for (const auto& sf : earlier[file].samples) {
        std::snprintf(line, sizeof line, "| %d %s | %d | %d..%d | %.1f |\n", sf.number, sf.name.c_str(),
                      sf.strikes, sf.lowestPeriod, sf.highestPeriod, sf.foldedDb);
        md << line;
      }
    }
  }

  // Strips of frames that scripts/show-report.sh makes when given an earlier build's data.
  bool strips = false;
  for (const char* name : {"lens-strips.png", "rotozoom-strips.png"})
    if (fs::exists(out / name)) {
      if (!strips)
        md << "\n## Strips, before and after\n\nSix frames 0.06 s apart from each time given, the earlier "
           << "build's data above this one's.\n";
      strips = true;
      md << "\n![" << name << "](" << name << ")\n";
    }

  std::ifstream stats(run / "stats.txt");
  std::string text((std::istreambuf_iterator<char>(stats)), std::istreambuf_iterator<char>());
  if (!text.empty()) md << "\n## Scenes (`kiv --headless --stats`)\n\n```\n" << text << "```\n";

  std::ofstream report(out / "show-report.md");
  report << md.str();
  if (!report) return std::fprintf(stderr, "cannot write %s\n", (out / "show-report.md").c_str()), 1;
  std::fputs(md.str().c_str(), stdout);
  return 0;
}
