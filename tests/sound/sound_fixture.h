// Helpers for the sound tests: hand-made MOD files, a machine whose current
// directory is a per-test folder, and a recorder of the GF1 register writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/port_device.h"
#include "support/test_machine.h"

namespace soundtest {

// One sample as the header stores it. Loop values are written unchanged, so the caller must use
// the unit of the chosen layout.
struct TestSample {
  uint16_t lengthWords = 0;
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loopStart = 0;   // as stored (words in the 31-sample layout, bytes in the old one)
  uint16_t loopLength = 1;  // as stored
  uint8_t fill = 0;         // data byte i is fill + i (when data is empty)
  std::vector<uint8_t> data;
};

// Builds a module byte for byte. signature "" gives the old 15-sample layout.
class ModBuilder {
 public:
  explicit ModBuilder(std::string signature = "M.K.", int channels = 4)
      : signature_(std::move(signature)), channels_(channels) {
    // Fixes the number of header slots; Sample() throws for a number outside them.
    samples_.resize(signature_.empty() ? 15 : 31);
  }
  ModBuilder& Orders(const std::vector<uint8_t>& orders, uint8_t restart = 127) {
    // Also overwrites the song length, so SongLength() has to be called after Orders(). Entries
    // beyond the list keep their earlier values.
    songLength_ = uint8_t(orders.size());
    restart_ = restart;
    for (size_t i = 0; i < orders.size() && i < 128; ++i) orderTable_[i] = orders[i];
    return *this;
  }
  ModBuilder& SongLength(uint8_t n) {
    songLength_ = n;
    return *this;
  }
  // Changes one table entry and leaves the song length alone, so a pattern can be named by an
  // entry that is not played.
  ModBuilder& OrderEntry(int index, uint8_t pattern) {
    orderTable_[index] = pattern;
    return *this;
  }
  ModBuilder& Sample(int s, TestSample sample) {
    // Sample numbers start at 1, as in pattern cells.
    samples_.at(size_t(s - 1)) = std::move(sample);
    return *this;
  }
  // A sample of `bytes` bytes (even), looping when loopBytes > 2.
  ModBuilder& SimpleSample(int s, uint32_t bytes, uint8_t volume = 64, uint32_t loopStartBytes = 0,
                           uint32_t loopBytes = 2, uint8_t finetune = 0) {
    TestSample t;
    t.lengthWords = uint16_t(bytes / 2);
    t.volume = volume;
    t.finetune = finetune;
    // Bytes are halved into words, which suits the 31-sample layout. The old layout reads loop
    // values as bytes, so a loop there needs a TestSample filled in by hand.
    t.loopStart = uint16_t(loopStartBytes / 2);
    t.loopLength = uint16_t(loopBytes / 2);
    // Gives neighbouring samples different data, so a test can tell from a byte in card memory
    // which sample it belongs to: sample 2 starts with 32, sample 3 with 48.
    t.fill = uint8_t(s * 16);
    return Sample(s, t);
  }
  ModBuilder& Cell(int pattern, int row, int channel, int sample, int period, int effect = 0, int param = 0) {
    size_t at = CellOffset(pattern, row, channel);
    // Grows to the end of the named pattern. Offsets depend only on the fixed channel count, so
    // cells set earlier stay in place.
    if (patterns_.size() < at + 4) patterns_.resize(size_t(pattern + 1) * channels_ * 256, 0);
    // The sample number is split: its high digit goes here beside the top of the period, its low
    // digit beside the effect. Sample 12h, period 428, effect C, parameter 20h gives 11 AC 2C 20.
    patterns_[at + 0] = uint8_t((sample & 0xF0) | ((period >> 8) & 0x0F));
    patterns_[at + 1] = uint8_t(period);
    patterns_[at + 2] = uint8_t(((sample & 0x0F) << 4) | (effect & 0x0F));
    patterns_[at + 3] = uint8_t(param);
    return *this;
  }
  int PatternCount() const {
    int max = 0;
    // Looks at all 128 entries, whatever the song length.
    for (uint8_t o : orderTable_) max = std::max<int>(max, o);
    return max + 1;
  }
  std::vector<uint8_t> Bytes() const {
    const bool old = signature_.empty();
    const int n = old ? 15 : 31;
    // The old header is 20 + 15 * 30 + 2 + 128 = 600 bytes; the new one is 20 + 31 * 30 + 2 + 128
    // + 4 = 1084, with the signature in the last four.
    std::vector<uint8_t> out(old ? 600 : 1084, 0);
    std::memcpy(out.data(), "test module", 11);
    for (int s = 0; s < n; ++s) {
      uint8_t* h = out.data() + 20 + 30 * s;
      const TestSample& t = samples_[size_t(s)];
      // Header words are stored high byte first.
      h[22] = uint8_t(t.lengthWords >> 8);
      h[23] = uint8_t(t.lengthWords);
      h[24] = t.finetune;
      h[25] = t.volume;
      h[26] = uint8_t(t.loopStart >> 8);
      h[27] = uint8_t(t.loopStart);
      h[28] = uint8_t(t.loopLength >> 8);
      h[29] = uint8_t(t.loopLength);
    }
    uint8_t* song = out.data() + 20 + 30 * n;
    song[0] = songLength_;
    song[1] = restart_;
    std::memcpy(song + 2, orderTable_, 128);
    // Copies exactly four bytes, so a signature that is not empty must have at least four
    // characters.
    if (!old) std::memcpy(out.data() + 1080, signature_.data(), 4);
    // The order table decides how many patterns are written: named patterns without cells become
    // zeros, and cells in patterns above the highest entry are dropped.
    std::vector<uint8_t> patterns(size_t(PatternCount()) * channels_ * 256, 0);
    std::copy_n(patterns_.begin(), std::min(patterns_.size(), patterns.size()), patterns.begin());
    out.insert(out.end(), patterns.begin(), patterns.end());
    for (int s = 0; s < n; ++s) {
      const TestSample& t = samples_[size_t(s)];
      size_t bytes = size_t(t.lengthWords) * 2;
      // Writes the full stated length. Bytes beyond the given data continue as fill + i, wrapping
      // at 256, and data beyond the length is left out.
      for (size_t i = 0; i < bytes; ++i) out.push_back(i < t.data.size() ? t.data[i] : uint8_t(t.fill + i));
    }
    return out;
  }

 private:
  size_t CellOffset(int pattern, int row, int channel) const {
    return size_t(pattern) * channels_ * 256 + size_t(row) * channels_ * 4 + size_t(channel) * 4;
  }
  std::string signature_;
  int channels_;
  uint8_t songLength_ = 1;
  uint8_t restart_ = 127;
  uint8_t orderTable_[128] = {};
  std::vector<TestSample> samples_;
  std::vector<uint8_t> patterns_;
};

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Opening for output truncates an existing file, so a test can use one name for several modules.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Records GF1 register writes (voice, register, value) made through the
// card's ports, answers reads of the current address, and keeps a DRAM.
class RegisterSpy : public pc::PortDevice {
 public:
  struct Write {
    uint8_t voice;
    uint8_t reg;
    uint16_t value;
    uint64_t tick;
  };
  explicit RegisterSpy(pc::Machine& m, uint16_t base = 0x220) : machine_(m), base_(base) {
    // The card's ports come in two groups, one at the base and one 100h above it; the registers
    // handled below are in the upper group.
    m.MapPorts(base, uint16_t(base + 0x0F), this);
    m.MapPorts(uint16_t(base + 0x100), uint16_t(base + 0x107), this);
  }
  uint8_t In8(uint16_t port) override {
    // The address does not advance by itself: registers 43h and 44h must set it before each byte.
    // The mask wraps it at 1 MB, the size of dram.
    if (port == base_ + 0x107) return dram[dramAddress_ & 0xFFFFF];
    return 0;
  }
  uint16_t In16(uint16_t port) override {
    // 8Ah and 8Bh read back the position with the same split as 0Ah and 0Bh: for 212Ch they return
    // 42h and 2Ch << 9.
    if (port == base_ + 0x104 && reg_ == 0x8A) return uint16_t(currentAddress >> 7);
    if (port == base_ + 0x104 && reg_ == 0x8B) return uint16_t((currentAddress & 0x7F) << 9);
    return 0;
  }
  void Out8(uint16_t port, uint8_t value) override {
    uint16_t off = uint16_t(port - base_);
    // A register access takes several port writes: the voice, the register, then the data. The
    // first two stay in effect until changed, so each recorded write carries whatever was selected
    // last.
    if (off == 0x102)
      voice_ = value;
    else if (off == 0x103)
      reg_ = value;
    else if (off == 0x105 && reg_ == 0x44)
      dramAddress_ = (dramAddress_ & 0xFFFF) | (uint32_t(value) << 16);
    else if (off == 0x105)
      writes.push_back({voice_, reg_, value, machine_.ticks()});
    else if (off == 0x107) {
      dram[dramAddress_ & 0xFFFFF] = value;
      ++dramWrites;
    }
  }
  void Out16(uint16_t port, uint16_t value) override {
    if (port != base_ + 0x104) return;
    // DRAM addressing only updates the address and is not recorded, so sample uploads do not fill
    // the write list.
    if (reg_ == 0x43)
      dramAddress_ = (dramAddress_ & 0xFF0000) | value;
    else
      writes.push_back({voice_, reg_, value, machine_.ticks()});
  }
  // The writes to one voice, in order.
  std::vector<Write> ForVoice(uint8_t voice) const {
    std::vector<Write> out;
    for (const Write& w : writes)
      if (w.voice == voice) out.push_back(w);
    return out;
  }
  // The last value written to a voice register, or -1.
  int Last(uint8_t voice, uint8_t reg) const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->voice == voice && it->reg == reg) return it->value;
    return -1;
  }
  // Grows until a test clears it; tests do so just before the step they examine.
  std::vector<Write> writes;
  // Set by the test and returned for whichever voice is selected; nothing here moves it.
  uint32_t currentAddress = 0;
  std::vector<uint8_t> dram = std::vector<uint8_t>(0x100000, 0);
  uint64_t dramWrites = 0;

 private:
  pc::Machine& machine_;
  uint16_t base_;
  uint8_t voice_ = 0, reg_ = 0;
  uint32_t dramAddress_ = 0;
};

// A machine whose current directory is a fresh folder for the test.
class SoundTest : public kivtest::MachineTest {
 protected:
  pc::MachineConfig Config() override {
    // Put() relies on this directory, so the configuration must be made before a test writes
    // files.
    dir = kivtest::FreshTestDir("sound");
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.dataDir = dir;
    // Comes last, so that a derived fixture can override the values set above.
    Adjust(c);
    return c;
  }
  virtual void Adjust(pc::MachineConfig& c) {}
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { WriteFile(dir / name, bytes); }
  void Put(const std::string& name, const ModBuilder& mod) { WriteFile(dir / name, mod.Bytes()); }
  std::filesystem::path dir;
};

}  // namespace soundtest
