// Our player against libopenmpt on real MOD files: the time each (order, row)
// is read, and the loudness envelope of the rendered audio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "sound/demo_sound.h"
#include "sound/module.h"
#include "sound/player.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModuleDir = "/usr/share/games/tecnoballz/musics";
constexpr double kSeconds = 60.0;
constexpr double kInterrupt = double(kTimerDivisor) / pc::kTimerHz;  // seconds
constexpr double kWindow = 0.050;

struct RowTime {
  int order, row;
  double t;          // seconds from the start of playing
  int speed, tempo;  // in effect for the row (peer only)
};

std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// The peer takes a 4-channel module that never sets a tempo for an older
// tracker's file and then ignores the row of every pattern break. A tempo
// command of the default 125 on the first row played changes nothing in
// either player but keeps the peer to the breaks' rows.
std::vector<char> WithExplicitTempo(std::vector<char> bytes) {
  if (bytes.size() < 1084 || std::string(bytes.data() + 1080, 4) != "M.K.") return bytes;
  const uint8_t* order = reinterpret_cast<const uint8_t*>(bytes.data()) + 952;
  const size_t patterns = size_t(*std::max_element(order, order + 128)) + 1;
  if (bytes.size() < 1084 + patterns * 1024) return bytes;
  uint8_t* data = reinterpret_cast<uint8_t*>(bytes.data()) + 1084;
  for (size_t at = 0; at < patterns * 1024; at += 4)
    if ((data[at + 2] & 0x0F) == 0xF && data[at + 3] >= 0x20) return bytes;
  uint8_t* row0 = data + size_t(order[0]) * 1024;
  for (int c = 0; c < 4; ++c) {
    uint8_t* cell = row0 + 4 * c;
    if ((cell[2] & 0x0F) == 0 && cell[3] == 0) {
      cell[2] = uint8_t((cell[2] & 0xF0) | 0x0F);
      cell[3] = 0x7D;
      break;
    }
  }
  return bytes;
}

// libopenmpt, read in short chunks; a row counts from the middle of the chunk
// in which it became current.
std::vector<RowTime> PeerRows(const std::vector<char>& bytes, int rate, std::vector<float>* mono) {
  openmpt::module mod(bytes);
  mod.set_repeat_count(-1);
  constexpr size_t kChunk = 16;
  float left[kChunk], right[kChunk];
  std::vector<RowTime> rows;
  size_t done = 0;
  const size_t total = size_t(kSeconds * rate) + size_t(rate);
  while (done < total) {
    size_t n = mod.read(rate, kChunk, left, right);
    if (n == 0) break;
    int order = mod.get_current_order(), row = mod.get_current_row();
    if (rows.empty() || rows.back().order != order || rows.back().row != row) {
      double t = rows.empty() ? 0.0 : (double(done) + kChunk / 2.0) / rate;
      rows.push_back({order, row, t, mod.get_current_speed(), mod.get_current_tempo()});
    }
    if (mono)
      for (size_t i = 0; i < n; ++i) mono->push_back(0.5f * (left[i] + right[i]));
    done += n;
  }
  return rows;
}

class Rows : public pc::TraceSink {
 public:
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind != pc::TraceKind::kRow) return;
    RowTime r{};
    r.order = e.order;
    r.row = e.row;
    r.t = double(pc::Current().now());
    rows.push_back(r);
  }
  std::vector<RowTime> rows;
};

class Audio : public pc::AudioSink {
 public:
  void OnAudio(const int16_t* stereo, size_t frames, double rateHz) override {
    rate = rateHz;
    for (size_t i = 0; i < frames; ++i) mono.push_back(0.5f * (stereo[2 * i] + stereo[2 * i + 1]) / 32768.0f);
  }
  std::vector<float> mono;
  double rate = 0;
};

struct OurRun {
  std::vector<RowTime> rows;
  std::vector<float> mono;
  double rate = 0;
};

// Plays the module on a fresh machine for kSeconds after the start of playing.
OurRun RunOurs(const fs::path& file, const std::vector<char>& bytes) {
  // A directory of its own for every run: ctest runs these tests side by side,
  // and the solo runs write altered copies of the same module.
  static int runs = 0;
  fs::path dir = fs::path(KIV_BINARY_DIR) / "test-output" / "sound-peer" /
                 (file.stem().string() + "-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  fs::create_directories(dir);
  {
    std::ofstream out(dir / "MODULE.MOD", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  pc::MachineConfig config = kivtest::DefaultConfig();
  config.dataDir = dir;
  pc::Machine m(config);
  Rows rows;
  Audio audio;
  SoundInit();
  SoundReset();
  pc::SetTraceSink(&rows);
  MusicStart("MODULE.MOD");
  const uint64_t start = m.now();
  m.SyncDevices();
  m.SetAudioSink(&audio);
  m.IdleUntil(m.ticks() + pc::SecondsToTicks(kSeconds));
  m.SyncDevices();
  m.SetAudioSink(nullptr);
  pc::SetTraceSink(nullptr);
  OurRun run;
  for (RowTime r : rows.rows) {
    r.t = (r.t - double(start)) / double(pc::kSubTicksPerTick) / pc::kTimerHz;
    run.rows.push_back(r);
  }
  run.mono = std::move(audio.mono);
  run.rate = audio.rate;
  return run;
}

// Our tick at a peer tempo: hz = 2 * tempo / 5 whole ticks per second on the
// accumulator, counted in interrupts of the 1193 divisor.
double OurTickSeconds(int tempo) {
  uint32_t increment = TempoIncrementFor(uint16_t(2 * tempo / 5));
  return 4294967296.0 / increment * kInterrupt;
}

class PeerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    file = kModuleDir / GetParam();
    if (!fs::exists(file)) GTEST_SKIP() << file << " is missing (Debian package tecnoballz-data)";
    bytes = WithExplicitTempo(ReadFile(file));
  }
  fs::path file;
  std::vector<char> bytes;
};

TEST_P(PeerTest, RowsAreReadWhenThePeerPlaysThem) {
  const std::vector<RowTime> peer = PeerRows(bytes, 48000, nullptr);
  const OurRun ours = RunOurs(file, bytes);
  ASSERT_FALSE(ours.rows.empty());
  ASSERT_FALSE(peer.empty());
  // Where our rows should fall: the peer's rows and tick counts on our timebase.
  double predicted = ours.rows[0].t, worstPrediction = 0, worstPeer = 0;
  size_t compared = 0;
  for (size_t i = 0; i < peer.size() && peer[i].t < kSeconds && i < ours.rows.size(); ++i) {
    if (i > 0) predicted += peer[i - 1].speed * OurTickSeconds(peer[i - 1].tempo);
    const RowTime& a = ours.rows[i];
    const RowTime& b = peer[i];
    ASSERT_TRUE(a.order == b.order && a.row == b.row)
        << "row " << i << ": ours (" << a.order << "," << a.row << ") at " << a.t << " s, peer (" << b.order
        << "," << b.row << ") at " << b.t << " s";
    double off = std::fabs(a.t - predicted);
    worstPrediction = std::max(worstPrediction, off);
    worstPeer = std::max(worstPeer, std::fabs((a.t - ours.rows[0].t) - b.t));
    ASSERT_LE(off, 0.002 + kInterrupt) << "row " << i << " (" << a.order << "," << a.row << "): ours at "
                                       << a.t << " s, expected " << predicted << " s, peer " << b.t << " s";
    ++compared;
  }
  EXPECT_GT(compared, 100u);
  std::printf("%s: %zu rows, worst %.2f ms from the rounded peer timing, %.1f ms from the peer\n", GetParam(),
              compared, worstPrediction * 1000, worstPeer * 1000);
}

// Correlation of the RMS per 50 ms of our render and the peer's over the first
// 60 s; the peer's windows are placed by the rows' times, so that the timing
// rounding of either side does not count.
double LoudnessCorrelation(const fs::path& file, const std::vector<char>& bytes) {
  const OurRun ours = RunOurs(file, bytes);
  if (ours.mono.empty() || ours.rate <= 0) return NAN;
  std::vector<float> peerAudio;
  const int rate = int(ours.rate + 0.5);
  const std::vector<RowTime> peer = PeerRows(bytes, rate, &peerAudio);
  std::vector<double> peerEnergy(peerAudio.size() + 1, 0.0);
  for (size_t i = 0; i < peerAudio.size(); ++i)
    peerEnergy[i + 1] = peerEnergy[i] + double(peerAudio[i]) * peerAudio[i];
  // Our time to the peer's, row by row; the sound starts with the voice pass,
  // five interrupts after the row's tick.
  const double voicePass = 5 * kInterrupt;
  size_t row = 0;
  auto toPeer = [&](double t) {
    t -= voicePass;
    while (row > 0 && ours.rows[row].t > t) --row;
    while (row + 1 < ours.rows.size() && row + 1 < peer.size() && ours.rows[row + 1].t <= t) ++row;
    if (row + 1 >= ours.rows.size() || row + 1 >= peer.size()) return peer[row].t + (t - ours.rows[row].t);
    double f = (t - ours.rows[row].t) / (ours.rows[row + 1].t - ours.rows[row].t);
    return peer[row].t + f * (peer[row + 1].t - peer[row].t);
  };
  auto peerRms = [&](double a, double b) {
    size_t i = size_t(std::clamp(a * rate, 0.0, double(peerAudio.size())));
    size_t j = size_t(std::clamp(b * rate, 0.0, double(peerAudio.size())));
    return j > i ? std::sqrt((peerEnergy[j] - peerEnergy[i]) / double(j - i)) : 0.0;
  };
  std::vector<double> x, y;
  for (double t = ours.rows[0].t + voicePass; t + kWindow <= kSeconds; t += kWindow) {
    size_t i = size_t(t * ours.rate), j = size_t((t + kWindow) * ours.rate);
    if (j > ours.mono.size()) break;
    double e = 0;
    for (size_t k = i; k < j; ++k) e += double(ours.mono[k]) * ours.mono[k];
    x.push_back(std::sqrt(e / double(j - i)));
    double a = toPeer(t), b = toPeer(t + kWindow);
    y.push_back(peerRms(a, b));
  }
  if (x.size() < 100) return NAN;
  double mx = 0, my = 0;
  for (size_t k = 0; k < x.size(); ++k) mx += x[k], my += y[k];
  mx /= double(x.size());
  my /= double(y.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    sxy += (x[k] - mx) * (y[k] - my);
    sxx += (x[k] - mx) * (x[k] - mx);
    syy += (y[k] - my) * (y[k] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

// The module with only one channel's notes; the other channels keep their
// breaks, jumps and speed or tempo commands, so that the song runs the same.
std::vector<char> Solo(std::vector<char> bytes, int keep) {
  const uint8_t* order = reinterpret_cast<const uint8_t*>(bytes.data()) + 952;
  const size_t patterns = size_t(*std::max_element(order, order + 128)) + 1;
  uint8_t* data = reinterpret_cast<uint8_t*>(bytes.data()) + 1084;
  for (size_t at = 0; at < patterns * 1024 && 1084 + at + 4 <= bytes.size(); at += 4) {
    if (int(at / 4 % 4) == keep) continue;
    uint8_t effect = data[at + 2] & 0x0F;
    data[at] = data[at + 1] = 0;
    data[at + 2] = effect;
    if (effect != 0xB && effect != 0xD && effect != 0xF) data[at + 2] = data[at + 3] = 0;
  }
  return bytes;
}

// Channels that play the same pitch at the same time sum to a loudness that
// depends on their relative phase, which no two renderers share; such a
// module is compared channel by channel.
bool PlaysUnison(const char* name) { return std::string(name) == "in-game-music-1_reg.mod"; }

TEST_P(PeerTest, LoudnessEnvelopeFollowsThePeer) {
  double r = LoudnessCorrelation(file, bytes);
  if (std::isnan(r)) GTEST_SKIP() << "the card model produced no audio";
  std::printf("%s: loudness envelope r = %.3f\n", GetParam(), r);
  if (!PlaysUnison(GetParam())) {
    EXPECT_GT(r, 0.9);
    return;
  }
  for (int c = 0; c < 4; ++c) {
    double rc = LoudnessCorrelation(file, Solo(bytes, c));
    std::printf("%s: channel %d alone r = %.3f\n", GetParam(), c, rc);
    EXPECT_GT(rc, 0.9) << "channel " << c;
  }
}

// The modules of the package without pattern loop or pattern delay.
INSTANTIATE_TEST_SUITE_P(Tecnoballz, PeerTest,
                         ::testing::Values("area1-game.mod", "area2-game.mod", "area3-game.mod",
                                           "area4-game.mod", "area5-game.mod", "gardien-go.mod",
                                           "high-score.mod", "in-game-music-1_reg.mod", "over-theme.mod",
                                           "tecno-winn.mod", "tecnoballz.mod"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
