#include "golden.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "driver/driver.h"
#include "output/png_writer.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "platform/vga_regs.h"
#include "sound/player.h"

namespace golden {

namespace {

// FNV-1a, fed value by value so the hashes do not depend on the host's byte order.
struct Hash {
  uint64_t h = 0xCBF29CE484222325ull;
  void Byte(uint8_t b) { h = (h ^ b) * 0x100000001B3ull; }
  void U16(uint16_t v) {
    // Low byte first, whatever the host: 0x1234 is fed as 0x34, then 0x12.
    Byte(uint8_t(v));
    Byte(uint8_t(v >> 8));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(uint8_t(v >> (8 * i)));
  }
};
// Mixes the upper half into the lower by exclusive or, so both halves still count in the 32 bits
// kept for each second.
uint32_t Fold(uint64_t h) { return uint32_t(h ^ (h >> 32)); }

uint64_t FrameHash(const pc::Frame& f) {
  Hash h;
  // The size goes in first, so equal bytes laid out as a different width and height still give
  // another hash.
  h.U16(f.width);
  h.U16(f.height);
  for (uint8_t b : f.rgb) h.Byte(b);
  return h.h;
}

// Compares each byte with the same colour channel of the first pixel, so byte 7 is held against
// byte 1. A frame of one pixel or none counts as uniform.
bool Uniform(const pc::Frame& f) {
  for (size_t i = 3; i < f.rgb.size(); ++i)
    if (f.rgb[i] != f.rgb[i % 3]) return false;
  return true;
}

// A per-second hash series that grows with virtual time.
struct Seconds {
  std::vector<Hash> hashes;
  // Time 3.7 belongs to entry 3, and the series grows to four entries if it is shorter. Seconds
  // skipped over keep the hash of no data. The reference lasts only until the next call on the
  // same series, since growing may move the entries.
  Hash& At(double seconds) {
    const size_t s = size_t(seconds);
    if (hashes.size() <= s) hashes.resize(s + 1);
    return hashes[s];
  }
  std::vector<uint32_t> Folded() const {
    std::vector<uint32_t> out;
    for (const Hash& h : hashes) out.push_back(Fold(h.h));
    return out;
  }
};

// The table order is the order of the values in DisplayRecord and in the text, where no names
// stand beside them. Reordering entries would give the numbers of an existing record another
// meaning.
struct DisplayRegister {
  const char* name;
  uint8_t (*read)(const pc::Vga&);
};
// Misc output (clock), clocking and memory mode, horizontal and vertical
// display end, scan lines per row, line offset, addressing, attribute mode.
const DisplayRegister kDisplayRegisters[] = {
    {"misc", [](const pc::Vga& v) { return v.misc(); }},
    {"seq 01", [](const pc::Vga& v) { return v.seq(vgareg::seq::kClockingMode); }},
    {"seq 04", [](const pc::Vga& v) { return v.seq(vgareg::seq::kMemoryMode); }},
    {"crtc 01", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kHorizontalDisplayEnd); }},
    {"crtc 09", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kMaxScanLine); }},
    {"crtc 12", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kVerticalDisplayEnd); }},
    {"crtc 13", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kOffset); }},
    {"crtc 14", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kUnderline); }},
    {"crtc 17", [](const pc::Vga& v) { return v.crtc(vgareg::crtc::kModeControl); }},
    {"attr 10", [](const pc::Vga& v) { return v.attr(vgareg::attr::kModeControl); }},
};

class Recorder : public pc::FrameSink, public pc::AudioSink, public pc::TraceSink {
 public:
  Recorder(pc::Machine& m, const std::vector<uint64_t>& retraces, bool pick)
      : m_(m), wanted_(retraces), pick_(pick) {
    // OnRetrace looks the numbers up with a binary search, which needs them sorted.
    std::sort(wanted_.begin(), wanted_.end());
    // The audio and trace callbacks write to the last scene without checking for one, so a scene
    // must exist before the recorder is attached.
    OpenScene("start-up");
  }

  void OnRetrace(pc::Machine& m) override {
    const uint64_t n = m.frameCount();
    std::vector<uint8_t> regs;
    for (const DisplayRegister& r : kDisplayRegisters) regs.push_back(r.read(m.vga));
    if (displays_.empty() || displays_.back().registers != regs) displays_.push_back({n, m.seconds(), regs});
    const bool wanted = std::binary_search(wanted_.begin(), wanted_.end(), n);
    if (pick_ || wanted) {
      m.vga.Render(frame_);
      Shown s{n, m.seconds(), Display(), FrameHash(frame_), Uniform(frame_), scenes_.size() - 1, nullptr};
      if (wanted) {
        auto picture = std::make_shared<pc::IndexedFrame>();
        m.vga.RenderIndexed(*picture);
        s.picture = std::move(picture);
      }
      shown_.push_back(s);
    }
    if (escAt_) {
      // As the headless front end does: ESC once the credits have gone round.
      m.QueueKey(m.ticks(), 0x01);
      m.QueueKey(m.ticks() + pc::kTimerHz / 20, 0x81);
      escAt_ = false;
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
    // A block counts wholly towards the second and the scene in which it arrives; it is not split
    // at a boundary.
    Hash& second = audioSeconds_.At(m_.seconds());
    Hash& scene = audio_.back();
    const uint64_t rate = uint64_t(std::llround(rateHz));
    // The rate is hashed when it changes, so the same samples at another speed do not pass as
    // equal. rate_ starts at 0, which brings the first real rate in as well.
    if (rate != rate_) {
      rate_ = rate;
      second.U64(rate);
      scene.U64(rate);
    }
    // Two values per sample frame, hence twice the count. The cast keeps the bits of negative
    // samples: -1 is fed as 0xFFFF.
    for (size_t i = 0; i < 2 * frames; ++i) {
      second.U16(uint16_t(stereo[i]));
      scene.U16(uint16_t(stereo[i]));
    }
    scenes_.back().audioFrames += frames;
  }

  void OnTrace(const pc::TraceEvent& e) override {
    switch (e.kind) {
      case pc::TraceKind::kSceneStart:
        // The new scene is opened before its start is set; the other way round the time would
        // overwrite that of the scene before.
        OpenScene(std::string(e.name));
        scenes_.back().start = m_.seconds();
        break;
      case pc::TraceKind::kSceneEnd:
        // Only the time is noted. The scene stays the last entry, so frames, rows and audio up to
        // the next scene's start still count towards it.
        scenes_.back().end = m_.seconds();
        break;
      case pc::TraceKind::kFrame:
        ++scenes_.back().frames;
        break;
      case pc::TraceKind::kRow: {
        Hash& second = rowSeconds_.At(m_.seconds());
        // The row's time on the player's own clock (its timer interrupts since
        // the module started), which the program's drawing cannot shift.
        for (Hash* h : {&second, &rows_.back()}) {
          h->U16(uint16_t(e.order));
          h->U16(uint16_t(e.row));
          h->U64(Player().msCounter);
        }
        ++scenes_.back().rows;
        break;
      }
      case pc::TraceKind::kCreditsRound:
        // Only a flag; the key itself is queued at the next retrace.
        escAt_ = true;
        break;
      default:
        break;
    }
  }

  Record Finish(int exitCode) {
    Record r;
    r.end = m_.seconds();
    r.retraces = m_.frameCount();
    r.exitCode = exitCode;
    m_.vga.Render(frame_);
    r.closing = FrameHash(frame_);
    if (scenes_.size() > 1) scenes_[0].end = scenes_[1].start;
    for (size_t i = 0; i < scenes_.size(); ++i) {
      scenes_[i].rowDigest = rows_[i].h;
      scenes_[i].audioHash = audio_[i].h;
    }
    r.scenes = scenes_;
    r.displays = displays_;
    r.audioSeconds = audioSeconds_.Folded();
    r.rowSeconds = rowSeconds_.Folded();
    r.audioSeconds.resize(size_t(r.end) + 1, Fold(Hash{}.h));
    r.rowSeconds.resize(size_t(r.end) + 1, Fold(Hash{}.h));
    for (size_t i : pick_ ? Pick() : AllShown())
      r.frames.push_back({shown_[i].retrace, shown_[i].time, shown_[i].display, shown_[i].hash,
                          scenes_[shown_[i].scene].name, shown_[i].picture});
    return r;
  }

 private:
  struct Shown {
    uint64_t retrace;
    double time;
    std::string display;
    uint64_t hash;
    bool uniform;
    size_t scene;
    std::shared_ptr<const pc::IndexedFrame> picture;
  };

  // The only place where the three lists grow, which keeps one index valid for all of them.
  void OpenScene(std::string name) {
    scenes_.push_back({});
    scenes_.back().name = std::move(name);
    rows_.emplace_back();
    audio_.emplace_back();
  }

  // What the monitor shows, from the device: text, or graphics with the
  // memory chained (linear) or not (planar), and the picture's size.
  std::string Display() const {
    namespace seq = vgareg::seq;
    // Text mode is tested first; the chain bit decides only between the two graphics kinds.
    const char* kind = m_.vga.textMode()                             ? "text"
                       : m_.vga.seq(seq::kMemoryMode) & seq::kChain4 ? "linear"
                                                                     : "planar";
    return std::string(kind) + " " + std::to_string(frame_.width) + "x" + std::to_string(frame_.height);
  }

  std::vector<size_t> AllShown() const {
    std::vector<size_t> all(shown_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }

  // The first picture with more than one colour from `from` on while the
  // same scene (or display) lasts; `from` itself when there is none.
  size_t Lively(size_t from, bool sameDisplay) const {
    // Looks forward only, and stops at the first picture of another scene, or of another display
    // if asked, so the result still stands for the stretch it was chosen from.
    for (size_t i = from; i < shown_.size(); ++i) {
      if (shown_[i].scene != shown_[from].scene) break;
      if (sameDisplay && shown_[i].display != shown_[from].display) break;
      if (!shown_[i].uniform) return i;
    }
    return from;
  }

  // A third and two thirds into each scene's retraces, then the middle of the
  // first stretch of each display mode none of those shows.
  std::vector<size_t> Pick() const {
    std::vector<size_t> picked;
    // Starts at 1 to pass over the start-up stretch, whose pictures come in only through the
    // display loop below.
    for (size_t s = 1; s < scenes_.size(); ++s) {
      size_t first = shown_.size(), last = 0;
      for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].scene == s) {
          first = std::min(first, i);
          last = i;
        }
      if (first > last) continue;
      // For a scene shown at indexes 100 to 190 the searches start at 130 and 160. A short or
      // mostly plain scene can yield the same index twice.
      picked.push_back(Lively(first + (last - first) / 3, false));
      picked.push_back(Lively(first + 2 * (last - first) / 3, false));
    }
    for (size_t i = 0; i < shown_.size(); ++i) {
      bool covered = false;
      // Checked against the growing list, so a pick made in this loop also covers later stretches
      // of the same display.
      for (size_t p : picked) covered |= shown_[p].display == shown_[i].display;
      if (covered) continue;
      size_t j = i;
      while (j + 1 < shown_.size() && shown_[j + 1].display == shown_[i].display) ++j;
      // A stretch from index 10 to 20 is searched from 15 on. Staying within the display matters
      // here: a picture from the next mode would leave this one uncovered.
      picked.push_back(Lively(i + (j - i) / 2, true));
    }
    // The display picks were appended out of order. Sorting puts the frames in order of time and
    // brings equal indexes together, which unique needs to drop them.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
  }

  pc::Machine& m_;
  std::vector<uint64_t> wanted_;
  bool pick_;
  pc::Frame frame_;
  bool escAt_ = false;
  uint64_t rate_ = 0;
  std::vector<SceneRecord> scenes_;
  std::vector<Hash> rows_, audio_;
  Seconds audioSeconds_, rowSeconds_;
  std::vector<Shown> shown_;
  std::vector<DisplayRecord> displays_;
};

// Six decimals are all that a record file keeps of a time. Differences therefore compares times in
// this form, so that a run's full-precision value matches the one read back: 1.23456789 and
// 1.234568 both give "1.234568".
std::string Secs(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", t);
  return buf;
}
// Padded with zeros to the given width and without a prefix: 10 in two digits is "0a".
std::string Hex(uint64_t v, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*" PRIx64, digits, v);
  return buf;
}

}  // namespace

const std::vector<std::string>& DisplayRegisterNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const DisplayRegister& r : kDisplayRegisters) n.push_back(r.name);
    return n;
  }();
  return names;
}

Record RunShow(const std::filesystem::path& dataDir, const std::vector<uint64_t>& frameRetraces,
               bool pickFrames) {
  pc::MachineConfig config;
  config.dataDir = dataDir;
  // 43200 seconds, noon. A fixed time of day keeps the host's clock out of the run.
  config.timeOfDaySeconds = 12 * 3600;
  // The start-up check opens the running program's file and reads its first bytes.
  std::error_code ec;
  // The link leads to this test program's own executable. With the error code passed, a failure
  // yields an empty path instead of an exception.
  config.programFilePath = std::filesystem::read_symlink("/proc/self/exe", ec);
  pc::Machine machine(config);
  Recorder recorder(machine, frameRetraces, pickFrames);
  machine.SetFrameSink(&recorder);
  machine.SetAudioSink(&recorder);
  pc::SetTraceSink(&recorder);
  // Stays -1 if RunDemo returns without throwing ProgramExit, so that way of ending differs in the
  // record from a normal exit code.
  int code = -1;
  try {
    RunDemo();
  } catch (const pc::ProgramExit& e) {
    code = e.code;
  }
  // Done while the sinks are still attached, so whatever the devices hand over here still reaches
  // the recorder.
  machine.SyncDevices();
  // The trace sink is set globally and not on the machine, so it would keep pointing at the
  // recorder after this function returns.
  pc::SetTraceSink(nullptr);
  machine.SetFrameSink(nullptr);
  machine.SetAudioSink(nullptr);
  return recorder.Finish(code);
}

// ------------------------------------------------------------------ text --

std::string Format(const Record& r) {
  std::string out =
      "# The whole show on a fixed clock (12:00:00, default CPU profile, ESC after the credits'\n"
      "# first round). Made by kiv_golden --update; see tests/golden/README.md.\n";
  out += "run end " + Secs(r.end) + " retraces " + std::to_string(r.retraces) + " exit " +
         std::to_string(r.exitCode) + " closing " + Hex(r.closing, 16) + "\n";
  out += "# scene name start end frames N rows N digest audio N hash\n";
  for (const SceneRecord& s : r.scenes)
    out += "scene " + s.name + " " + Secs(s.start) + " " + Secs(s.end) + " frames " +
           std::to_string(s.frames) + " rows " + std::to_string(s.rows) + " " + Hex(s.rowDigest, 16) +
           " audio " + std::to_string(s.audioFrames) + " " + Hex(s.audioHash, 16) + "\n";
  out += "# frame time retrace scene display hash (the picture: pictures/RETRACE.png)\n";
  for (const FrameRecord& f : r.frames)
    out += "frame " + Secs(f.time) + " " + std::to_string(f.retrace) + " " + f.scene + " " + f.display + " " +
           Hex(f.hash, 16) + "\n";
  out += "# display time retrace ";
  for (const std::string& n : DisplayRegisterNames()) out += " " + n;
  out += "\n";
  for (const DisplayRecord& d : r.displays) {
    out += "display " + Secs(d.time) + " " + std::to_string(d.retrace);
    for (uint8_t v : d.registers) out += " " + Hex(v, 2);
    out += "\n";
  }
  auto series = [&](const char* name, const std::vector<uint32_t>& v) {
    for (size_t i = 0; i < v.size(); i += 12) {
      out += std::string(name) + " " + std::to_string(i);
      for (size_t j = i; j < std::min(v.size(), i + 12); ++j) out += " " + Hex(v[j], 8);
      out += "\n";
    }
  };
  out += "# audio-seconds / row-seconds first-second hash...\n";
  series("audio-seconds", r.audioSeconds);
  series("row-seconds", r.rowSeconds);
  return out;
}

bool Parse(const std::string& text, Record& r, std::string& error) {
  r = Record{};
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool sawRun = false;
  auto hex = [](const std::string& s, uint64_t& v) {
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 16);
    return !s.empty() && *end == 0;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind, w1, w2, w3, w4, w5, w6, h1, h2;
    s >> kind;
    bool ok = true;
    if (kind == "run") {
      ok = bool(s >> w1 >> r.end >> w2 >> r.retraces >> w3 >> r.exitCode >> w4 >> h1) && w1 == "end" &&
           w2 == "retraces" && w3 == "exit" && w4 == "closing" && hex(h1, r.closing);
      sawRun = ok;
    } else if (kind == "scene") {
      SceneRecord c;
      ok = bool(s >> c.name >> c.start >> c.end >> w1 >> c.frames >> w2 >> c.rows >> h1 >> w3 >>
                c.audioFrames >> h2) &&
           w1 == "frames" && w2 == "rows" && w3 == "audio" && hex(h1, c.rowDigest) && hex(h2, c.audioHash);
      r.scenes.push_back(c);
    } else if (kind == "frame") {
      FrameRecord f;
      ok = bool(s >> f.time >> f.retrace >> f.scene >> w1 >> w2 >> h1) && hex(h1, f.hash);
      f.display = w1 + " " + w2;
      r.frames.push_back(f);
    } else if (kind == "display") {
      DisplayRecord d;
      ok = bool(s >> d.time >> d.retrace);
      uint64_t v = 0;
      while (ok && s >> h1) {
        ok = hex(h1, v) && v < 256;
        d.registers.push_back(uint8_t(v));
      }
      ok = ok && d.registers.size() == DisplayRegisterNames().size();
      r.displays.push_back(d);
    } else if (kind == "audio-seconds" || kind == "row-seconds") {
      std::vector<uint32_t>& v = kind == "audio-seconds" ? r.audioSeconds : r.rowSeconds;
      size_t first = 0;
      ok = bool(s >> first) && first == v.size();
      uint64_t h = 0;
      while (ok && s >> h1) {
        ok = hex(h1, h);
        v.push_back(uint32_t(h));
      }
    } else {
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(lineNo) + " is not a record line: " + line;
      return false;
    }
  }
  if (!sawRun || r.scenes.empty()) {
    error = "no run or scene lines";
    return false;
  }
  return true;
}

// ----------------------------------------------------------- comparison --

namespace {

// The time only serves to sort the messages; the text carries its own.
struct Difference {
  double t;
  std::string what;
};

// The first whole second in [from, to) where two series differ.
std::optional<size_t> FirstDiffering(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     double from, double to) {
  // From 4.7 to 8.2 this looks at seconds 4 to 8. The second condition has the starting second
  // examined even when the range is empty.
  for (size_t s = size_t(from); double(s) < to || s == size_t(from); ++s) {
    if (s >= a.size() && s >= b.size()) break;
    // A second that only one of the series has counts as a difference.
    if (s >= a.size() || s >= b.size() || a[s] != b[s]) return s;
  }
  return std::nullopt;
}

std::string Seconds2(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", t);
  return buf;
}

std::vector<Difference> Compare(const Record& want, const Record& got) {
  std::vector<Difference> d;
  auto add = [&](double t, std::string what) { d.push_back({t, std::move(what)}); };
  const size_t common = std::min(want.scenes.size(), got.scenes.size());
  for (size_t i = 0; i < common; ++i) {
    const SceneRecord& w = want.scenes[i];
    const SceneRecord& g = got.scenes[i];
    const double start = std::min(w.start, g.start);
    if (w.name != g.name) {
      add(start, "scene " + std::to_string(i) + " is " + g.name + ", recorded " + w.name);
      continue;
    }
    const std::string& n = w.name;
    if (Secs(w.start) != Secs(g.start))
      add(start, n + ": starts at " + Secs(g.start) + " s, recorded " + Secs(w.start));
    if (Secs(w.end) != Secs(g.end))
      add(std::min(w.end, g.end), n + ": ends at " + Secs(g.end) + " s, recorded " + Secs(w.end));
    if (w.frames != g.frames)
      add(std::min(w.end, g.end),
          n + ": frames " + std::to_string(g.frames) + " != " + std::to_string(w.frames) + " recorded");
    // The stretch lasts to the next scene's start (or the end of the run).
    const double to = i + 1 < want.scenes.size() ? want.scenes[i + 1].start : want.end;
    if (w.rows != g.rows || w.rowDigest != g.rowDigest) {
      std::optional<size_t> s = FirstDiffering(want.rowSeconds, got.rowSeconds, w.start, to);
      add(s ? double(*s) : start, "row timeline of " + n + " differs from " +
                                      Seconds2(s ? double(*s) : start) + " (rows " + std::to_string(g.rows) +
                                      ", recorded " + std::to_string(w.rows) + ")");
    }
    if (w.audioFrames != g.audioFrames || w.audioHash != g.audioHash) {
      std::optional<size_t> s = FirstDiffering(want.audioSeconds, got.audioSeconds, w.start, to);
      add(s ? double(*s) : start, "audio of " + n + " differs from " + Seconds2(s ? double(*s) : start) +
                                      " (" + std::to_string(g.audioFrames) + " sample frames, recorded " +
                                      std::to_string(w.audioFrames) + ")");
    }
  }
  for (size_t i = common; i < want.scenes.size(); ++i)
    add(want.scenes[i].start,
        "scene " + want.scenes[i].name + " never started (recorded at " + Secs(want.scenes[i].start) + " s)");
  for (size_t i = common; i < got.scenes.size(); ++i)
    add(got.scenes[i].start,
        "an extra scene " + got.scenes[i].name + " started at " + Secs(got.scenes[i].start) + " s");

  for (const FrameRecord& w : want.frames) {
    auto g = std::find_if(got.frames.begin(), got.frames.end(),
                          [&](const FrameRecord& f) { return f.retrace == w.retrace; });
    const std::string at = "frame at " + Seconds2(w.time) + " in " + w.scene + " (retrace " +
                           std::to_string(w.retrace) + ", " + w.display + ")";
    if (g == got.frames.end())
      add(w.time, at + " was never shown: the run ended at " + Secs(got.end) + " s");
    else if (g->display != w.display)
      add(w.time, at + " is " + g->display);
    else if (g->hash != w.hash)
      add(w.time, at + " differs");
  }

  // The first retrace at which the display registers differ.
  for (size_t wi = 0, gi = 0; wi < want.displays.size() || gi < got.displays.size();) {
    const uint64_t wr = wi < want.displays.size() ? want.displays[wi].retrace : UINT64_MAX;
    const uint64_t gr = gi < got.displays.size() ? got.displays[gi].retrace : UINT64_MAX;
    const uint64_t r = std::min(wr, gr);
    if (wr == r) ++wi;
    if (gr == r) ++gi;
    if (wi == 0 || gi == 0) continue;
    const DisplayRecord& w = want.displays[wi - 1];
    const DisplayRecord& g = got.displays[gi - 1];
    if (w.registers == g.registers) continue;
    std::string what;
    for (size_t i = 0; i < w.registers.size() && i < g.registers.size(); ++i)
      if (w.registers[i] != g.registers[i])
        what += (what.empty() ? "" : ", ") + DisplayRegisterNames()[i] + " " + Hex(g.registers[i], 2) +
                " (recorded " + Hex(w.registers[i], 2) + ")";
    const double t = wr == r ? w.time : g.time;
    add(t, "display from " + Seconds2(t) + " (retrace " + std::to_string(r) + "): " + what);
    break;
  }

  const double end = std::min(want.end, got.end);
  if (Secs(want.end) != Secs(got.end))
    add(end, "the run ends at " + Secs(got.end) + " s, recorded " + Secs(want.end));
  if (want.retraces != got.retraces)
    add(end,
        "retraces " + std::to_string(got.retraces) + " != " + std::to_string(want.retraces) + " recorded");
  if (want.exitCode != got.exitCode)
    add(end, "exit code " + std::to_string(got.exitCode) + ", recorded " + std::to_string(want.exitCode));
  if (want.closing != got.closing) add(end, "the picture left at the end differs");

  std::stable_sort(d.begin(), d.end(), [](const Difference& a, const Difference& b) { return a.t < b.t; });
  return d;
}

}  // namespace

std::vector<std::string> Differences(const Record& want, const Record& got) {
  std::vector<std::string> out;
  for (const Difference& x : Compare(want, got)) out.push_back(x.what);
  return out;
}

std::optional<double> FirstDifferenceAt(const Record& want, const Record& got) {
  const std::vector<Difference> d = Compare(want, got);
  if (d.empty()) return std::nullopt;
  return d.front().t;
}

std::string Report(const std::vector<std::string>& differences) {
  if (differences.empty()) return "the run matches the record";
  std::string out = "first difference: " + differences[0] + "\n";
  const size_t more = differences.size() - 1;
  // At most five follow the first. Of eight differences, one leads, five come after it and the
  // last line says "and 2 more".
  for (size_t i = 1; i < std::min<size_t>(differences.size(), 6); ++i)
    out += "  then: " + differences[i] + "\n";
  if (more > 5) out += "  and " + std::to_string(more - 5) + " more\n";
  return out;
}

// -------------------------------------------------------------- pictures --

std::filesystem::path PicturePath(const std::filesystem::path& dir, uint64_t retrace) {
  return dir / (std::to_string(retrace) + ".png");
}

namespace {

// A palette PNG at the picture's own size, packed as tightly as zlib can.
bool WritePalettePng(const pc::IndexedFrame& picture, const std::filesystem::path& path, std::string& error) {
  output::PngEncoder encoder({.level = 9, .strategy = output::PngSettings::kDefault});
  if (!encoder.Encode(picture, 0, 0, &error)) return false;
  if (!output::WriteFileBytes(path, encoder.bytes(), &error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

bool WritePictures(const Record& record, const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path(), ec);
  for (const FrameRecord& f : record.frames) {
    if (!f.picture) {
      error = "the run kept no picture at retrace " + std::to_string(f.retrace);
      return false;
    }
    if (!WritePalettePng(*f.picture, PicturePath(dir, f.retrace), error)) return false;
  }
  return true;
}

std::vector<std::string> WriteDifferingPictures(const Record& recorded, const Record& now,
                                                const std::filesystem::path& kept,
                                                const std::filesystem::path& out) {
  std::vector<std::string> lines;
  for (const FrameRecord& w : recorded.frames) {
    auto g = std::find_if(now.frames.begin(), now.frames.end(),
                          [&](const FrameRecord& f) { return f.retrace == w.retrace; });
    if (g == now.frames.end() || (g->hash == w.hash && g->display == w.display) || !g->picture) continue;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const std::string stem = std::to_string(w.retrace);
    const std::filesystem::path actual = out / (stem + "-actual.png"),
                                expected = out / (stem + "-expected.png");
    std::string error;
    if (!WritePalettePng(*g->picture, actual, error)) {
      lines.push_back("cannot write " + actual.string() + ": " + error);
      continue;
    }
    std::filesystem::copy_file(PicturePath(kept, w.retrace), expected,
                               std::filesystem::copy_options::overwrite_existing, ec);
    lines.push_back(w.scene + " at " + Seconds2(w.time) + ": " + actual.string() +
                    (ec ? " (no kept picture of the record: " + PicturePath(kept, w.retrace).string() + ")"
                        : " against " + expected.string()));
  }
  return lines;
}

std::string ShowCommand(double t, const std::filesystem::path& dataDir) {
  char times[64];
  std::snprintf(times, sizeof times, "--start-at %.2f --stop-at %.2f", std::max(0.0, t - 2), t + 1);
  return "cd " + dataDir.string() + " && ../kiv --clock 12:00:00 " + times;
}

std::string ReportWithPictures(const Record& recorded, const Record& now, const std::filesystem::path& kept,
                               const std::filesystem::path& out, const std::filesystem::path& dataDir) {
  const std::vector<std::string> differences = Differences(recorded, now);
  std::string text = Report(differences);
  if (differences.empty()) return text;
  for (const std::string& line : WriteDifferingPictures(recorded, now, kept, out))
    text += "  picture: " + line + "\n";
  if (std::optional<double> t = FirstDifferenceAt(recorded, now))
    text += "  to see the moment: " + ShowCommand(*t, dataDir) + "\n";
  return text;
}

}  // namespace golden
