// The VGA: four 64 KB planes with their latches, Sequencer, Graphics
// Controller, CRT Controller, Attribute Controller and colour DAC registers,
// Input Status 1, the memory window at A0000h..BFFFFh in the addressing the
// Sequencer and Graphics Controller select (chain-4, odd/even, planar), and
// the scan-out of the displayed image once per retrace.
//
// Of the Graphics Controller's write path it models what the program uses:
// write mode 0 with the data written as it is and write mode 1 (the
// latches), each under the Map Mask. Write modes 2 and 3 write as mode 0;
// Set/Reset, Enable Set/Reset, Data Rotate (rotation and logical function)
// and Bit Mask are held but not applied, and reads are always read mode 0
// (the plane in Read Map Select). The CRTC's protect bit (11h bit 7) is
// held but locks nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/port_device.h"
#include "platform/vga_regs.h"

namespace pc {

class Machine;

// One displayed frame as a monitor shows it: 320x200, 320x400 or 720x400,
// 8-bit RGB (DAC values scaled from 6 bits), black while the screen is blanked.
struct Frame {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// The same frame as palette indices: each pixel names one of the first
// `colours` entries of `palette` (8-bit RGB): the DAC's 256 in the graphics
// modes (after the pixel mask), the 16 attribute colours in the text mode.
struct IndexedFrame {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height
  uint8_t palette[256 * 3] = {};
  int colours = 0;
};

// `in` with each pixel's colour in place of its index.
void ToRgb(const IndexedFrame& in, Frame& out);

class Vga : public PortDevice {
 public:
  static constexpr uint32_t kPlaneSize = 0x10000;

  explicit Vga(Machine& m);
  void Reset();

  // Video window access; `off` is the address minus A0000h (0..1FFFFh).
  // Every read loads the four latches at the addressed plane offset.
  uint8_t Read8(uint32_t off) {
    uint32_t a = off - windowBase_;
    if (a >= windowSize_) return 0xFF;
    uint32_t l = vram_[a >> addrShift_];
    latches_ = l;
    return uint8_t(l >> readShift_[a & 3]);
  }
  void Write8(uint32_t off, uint8_t v) {
    touched_ = true;
    uint32_t a = off - windowBase_;
    if (a >= windowSize_) return;
    uint32_t& w = vram_[a >> addrShift_];
    uint32_t mask = writeMask_[a & 3];
    uint32_t src = writeKind_ == kWritePlain ? v * 0x01010101u : latches_;
    w = (w & ~mask) | (src & mask);
  }

  // Four bytes at consecutive addresses (the machine splits accesses that
  // leave the video window), low byte first.
  void Write32(uint32_t off, uint32_t v) {
    touched_ = true;
    uint32_t a = off - windowBase_;
    if (addrShift_ == 0 && a + 3 < windowSize_) {
      // Planar: four neighbouring plane offsets under the same plane mask.
      uint32_t mask = writeMask_[0];
      uint32_t* w = vram_.get() + a;
      if (writeKind_ == kWriteLatches) {
        uint32_t src = latches_ & mask;
        for (int i = 0; i < 4; ++i) w[i] = (w[i] & ~mask) | src;
      } else {
        for (int i = 0; i < 4; ++i) w[i] = (w[i] & ~mask) | ((uint8_t(v >> (8 * i)) * 0x01010101u) & mask);
      }
      return;
    }
    if (linearStores_ && a + 3 < windowSize_) {
      std::memcpy(bytes() + a, &v, 4);
      return;
    }
    if (addrShift_ == 2 && (a & 3) == 0 && a + 3 < windowSize_) {
      // Chain-4: the four bytes land in planes 0..3 of one plane offset.
      uint32_t mask = writeMask_[0] | writeMask_[1] | writeMask_[2] | writeMask_[3];
      uint32_t& w = vram_[a >> 2];
      w = (w & ~mask) | ((writeKind_ == kWriteLatches ? latches_ : v) & mask);
      return;
    }
    Write8(off, uint8_t(v));
    Write8(off + 1, uint8_t(v >> 8));
    Write8(off + 2, uint8_t(v >> 16));
    Write8(off + 3, uint8_t(v >> 24));
  }

  // Four bytes read at consecutive addresses, low byte first (the latches
  // hold the last one's plane offset).
  uint32_t Read32(uint32_t off) {
    uint32_t a = off - windowBase_;
    if (addrShift_ == 2 && (a & 3) == 0 && a + 3 < windowSize_) {
      // Chain-4: planes 0..3 of one plane offset, which also fill the latches.
      latches_ = vram_[a >> 2];
      return latches_;
    }
    return uint32_t(Read8(off)) | uint32_t(Read8(off + 1)) << 8 | uint32_t(Read8(off + 2)) << 16 |
           uint32_t(Read8(off + 3)) << 24;
  }

  // `count` dwords from `src` as that many Write32 calls at off, off + 4, ...
  // (inside the video window, no wrap).
  void WriteBlock32(uint32_t off, const uint8_t* src, uint32_t count) {
    touched_ = true;
    uint32_t a = off - windowBase_;
    if (linearStores_ && a < windowSize_ && count <= (windowSize_ - a) / 4) {
      std::memcpy(bytes() + a, src, 4 * size_t(count));
      return;
    }
    if (addrShift_ == 2 && writeKind_ == kWritePlain && (a & 3) == 0 && a < windowSize_ &&
        count <= (windowSize_ - a) / 4) {
      // Chain-4 stores: each dword fills the selected planes of one plane offset.
      uint32_t mask = writeMask_[0] | writeMask_[1] | writeMask_[2] | writeMask_[3];
      uint32_t* w = vram_.get() + (a >> 2);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        w[i] = (w[i] & ~mask) | (v & mask);
      }
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      Write32(off + 4 * i, v);
    }
  }

  // `count` bytes as that many Write8 calls at base + offsets[i], in order
  // (base + every offset inside the video window).
  void WriteScatter8(uint32_t base, const uint16_t* offsets, const uint8_t* values, uint32_t count) {
    touched_ = true;
    if (writeKind_ != kWritePlain) {
      for (uint32_t i = 0; i < count; ++i) Write8(base + offsets[i], values[i]);
      return;
    }
    const uint32_t start = base - windowBase_, size = windowSize_;
    if (linearStores_) {
      uint8_t* const b = bytes();
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = start + offsets[i];
        if (a < size) b[a] = values[i];
      }
      return;
    }
    // Plain stores read no device state that the stores change: keep it in locals.
    const uint8_t shift = addrShift_;
    const uint32_t mask[4] = {writeMask_[0], writeMask_[1], writeMask_[2], writeMask_[3]};
    uint32_t* const words = vram_.get();
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t a = start + offsets[i];
      if (a >= size) continue;
      uint32_t& w = words[a >> shift];
      uint32_t m = mask[a & 3];
      w = (w & ~m) | (values[i] * 0x01010101u & m);
    }
  }

  // `count` Read8 calls at from + i, each followed by a Write8 of its value at
  // to + i (inside the video window, no wrap).
  void MoveBytes8(uint32_t from, uint32_t to, uint32_t count) {
    touched_ = true;
    const uint32_t fa = from - windowBase_, ta = to - windowBase_;
    if (addrShift_ == 0 && writeKind_ == kWriteLatches && fa < windowSize_ && count <= windowSize_ - fa &&
        ta < windowSize_ && count <= windowSize_ - ta) {
      // Planar latch copies: each load fills the latches, each store writes them under one plane mask.
      const uint32_t mask = writeMask_[0];
      uint32_t* const w = vram_.get();
      uint32_t l = latches_;
      for (uint32_t i = 0; i < count; ++i) {
        l = w[fa + i];
        w[ta + i] = (w[ta + i] & ~mask) | (l & mask);
      }
      latches_ = l;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) Write8(to + i, Read8(from + i));
  }

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  // An index and data pair in one access, as the two byte writes would leave it.
  void Out16(uint16_t port, uint16_t value) override;

  // The machine calls this at the start of every vertical retrace.
  void OnRetraceStart();
  // The image shown in the frame that begins at the last retrace.
  void Render(Frame& out) const;
  void RenderIndexed(IndexedFrame& out) const;
  // The same picture with its pixels where they are when they lie in video
  // memory as it shows them (a graphics mode whose rows follow one another
  // there, one byte a pixel, every bit through the DAC's mask): `out` then
  // gets the size and the colours but no pixels, and the pixels stay valid
  // until video memory changes. Otherwise as RenderIndexed, and the pixels
  // are out's.
  const uint8_t* RenderShown(IndexedFrame& out) const;
  // Input Status 1 at a virtual time (sub-ticks), without side effects.
  uint8_t StatusAt(uint64_t subTicks) const;
  // How long bit 3 of Input Status 1 reports a retrace, in sub-ticks: from
  // the retrace's start to the end of the vertical blanking, 29 of the
  // frame's 449 lines.
  static uint64_t RetracePulse();
  // A number that stays the same from one call to the next as long as
  // nothing the scan-out reads has changed in between: no store into video
  // memory, no register written, the same start address shown. (A store or
  // register write that changes nothing may still give a new number.)
  uint64_t PictureVersion() {
    if (touched_) {
      ++pictureVersion_;
      touched_ = false;
    }
    return pictureVersion_;
  }
  // Fast-forwarding of tight 3DAh polling loops (on by default; exact either way).
  void SetPollFastForward(bool on) { pollFastForward_ = on; }

  // One plane as bytes by plane offset (wrapping at 64 KB).
  template <typename Byte>
  class PlaneView {
   public:
    explicit PlaneView(Byte* first) : first_(first) {}
    Byte& operator[](uint32_t off) const { return first_[(off & 0xFFFF) * 4]; }

   private:
    Byte* first_;
  };

  // Device state, for the BIOS model, tests and tools.
  PlaneView<uint8_t> plane(int p) {
    touched_ = true;
    return PlaneView<uint8_t>(bytes() + (p & 3));
  }
  PlaneView<const uint8_t> plane(int p) const { return PlaneView<const uint8_t>(bytes() + (p & 3)); }
  // The four planes interleaved: plane offset o holds planes 0..3 in bytes
  // 4o..4o+3 (bits 8p..8p+7 of word o).
  const uint32_t* planeWords() const { return vram_.get(); }
  uint8_t latch(int p) const { return uint8_t(latches_ >> (8 * (p & 3))); }
  uint8_t seq(int index) const { return seq_[index & 7]; }
  uint8_t gc(int index) const { return gc_[index & 15]; }
  uint8_t crtc(int index) const { return crtc_[index & 31]; }
  uint8_t attr(int index) const { return attr_[index & 31]; }
  uint8_t misc() const { return misc_; }
  uint8_t dac(int entry, int component) const { return dac_[(entry & 255) * 3 + component]; }
  uint8_t dacMask() const { return dacMask_; }
  uint16_t displayedStart() const { return displayedStart_; }
  // The start address the CRTC registers hold now (shown from the next retrace).
  uint16_t startAddress() const {
    return uint16_t(crtc_[vgareg::crtc::kStartHigh] << 8 | crtc_[vgareg::crtc::kStartLow]);
  }
  bool blanked() const {
    return (seq_[vgareg::seq::kClockingMode] & vgareg::seq::kScreenOff) != 0 ||
           !(attrIndex_ & vgareg::attr::kPaletteSource);
  }
  bool textMode() const { return !(attr_[vgareg::attr::kModeControl] & vgareg::attr::kGraphics); }
  // Register writes for the BIOS mode set (no port cost).
  void SetSeq(int index, uint8_t v);
  void SetGc(int index, uint8_t v);
  void SetCrtc(int index, uint8_t v);
  void SetAttr(int index, uint8_t v) {
    attr_[index & 31] = v;
    touched_ = true;
  }
  void SetMisc(uint8_t v) {
    misc_ = v;
    touched_ = true;
  }
  void SetDac(int entry, uint8_t r, uint8_t g, uint8_t b);
  // Attribute Controller index register (vgareg::attr::kPaletteSource: the palette drives the screen).
  void SetAttrIndex(uint8_t v) {
    attrIndex_ = v;
    touched_ = true;
  }
  // The start address as if a retrace had passed (the BIOS mode set).
  void LatchStartAddress() {
    displayedStart_ = startAddress();
    touched_ = true;
  }

 private:
  enum : uint8_t { kWritePlain, kWriteLatches };
  void UpdateAddressing();
  void UpdateWriteMasks();
  void UpdateReadShift();
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(vram_.get()); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(vram_.get()); }
  uint8_t ReadStatus();
  uint64_t RetraceBefore(uint64_t t) const;
  uint32_t AddressStep() const;
  // The size and colours of a graphics picture; its pixels as they lie in
  // video memory when they do (else null).
  const uint8_t* GraphicsPicture(IndexedFrame& out) const;
  void RenderGraphics(IndexedFrame& out) const;
  void RenderText(IndexedFrame& out) const;

  Machine& machine_;
  mutable IndexedFrame scratch_;      // Render's indices
  std::unique_ptr<uint32_t[]> vram_;  // 64 K words, one byte per plane
  uint32_t latches_ = 0;              // plane p in bits 8p..8p+7
  // Derived from the registers by UpdateAddressing.
  uint32_t windowBase_ = 0, windowSize_ = 0x10000;
  uint8_t addrShift_ = 0;
  uint8_t writeKind_ = kWritePlain;
  // Chain-4, plain writes, every plane enabled: window byte a is byte a of the planes.
  bool linearStores_ = false;
  // By address bits 0-1: the plane bytes a write changes (map mask and the
  // planes the address selects), and the shift of the plane a read returns.
  uint32_t writeMask_[4] = {};
  uint32_t planeFilter_[4] = {};  // the plane bytes address bits 0-1 may select
  uint8_t readShift_[4] = {};

  uint8_t seq_[8] = {}, seqIndex_ = 0;
  uint8_t gc_[16] = {}, gcIndex_ = 0;
  uint8_t crtc_[32] = {}, crtcIndex_ = 0;
  uint8_t attr_[32] = {}, attrIndex_ = 0;
  bool attrFlipFlop_ = false;
  uint8_t misc_ = 0;
  uint8_t dac_[768] = {};
  uint8_t dacLevels8_[768] = {};  // dac_ as 8-bit levels, for the scan-out
  uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0, dacWriteComponent_ = 0, dacReadComponent_ = 0;
  uint8_t dacState_ = 0;  // 3C7h read: 0 after a write index, 3 after a read index
  uint8_t dacMask_ = 0xFF;
  uint8_t dacLatch_[3] = {};
  uint16_t displayedStart_ = 0;
  // The last Input Status 1 read, for fast-forwarding polling loops.
  uint64_t lastStatusAt_ = UINT64_MAX;
  uint8_t lastStatus_ = 0;
  bool pollFastForward_ = true;
  // Something the scan-out reads may have changed since the last PictureVersion.
  bool touched_ = true;
  uint64_t pictureVersion_ = 0;
};

}  // namespace pc
