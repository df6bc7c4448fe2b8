// The VGA: four 64 KB planes with their latches, Sequencer, Graphics
// Controller, CRT Controller, Attribute Controller and colour DAC registers,
// Input Status 1, the memory window at A0000h..BFFFFh in the addressing the
// Sequencer and Graphics Controller select (chain-4, odd/even, planar), and
// the scan-out of the displayed image once per retrace.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/port_device.h"

namespace pc {

class Machine;

// One displayed frame as a monitor shows it: 320x200, 320x400 or 720x400,
// 8-bit RGB (DAC values scaled from 6 bits), black while the screen is blanked.
struct Frame {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

class Vga : public PortDevice {
 public:
  explicit Vga(Machine& m);
  void Reset();

  // Video window access; `off` is the address minus A0000h (0..1FFFFh).
  uint8_t Read8(uint32_t off);
  void Write8(uint32_t off, uint8_t v);

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // The machine calls this at the start of every vertical retrace.
  void OnRetraceStart();
  // The image shown in the frame that begins at the last retrace.
  void Render(Frame& out) const;

  // Device state, for the BIOS model, tests and tools.
  uint8_t* plane(int p) { return planes_[p].data(); }
  const uint8_t* plane(int p) const { return planes_[p].data(); }
  uint8_t latch(int p) const { return latch_[p]; }
  uint8_t seq(int index) const { return seq_[index & 7]; }
  uint8_t gc(int index) const { return gc_[index & 15]; }
  uint8_t crtc(int index) const { return crtc_[index & 31]; }
  uint8_t attr(int index) const { return attr_[index & 31]; }
  uint8_t misc() const { return misc_; }
  uint8_t dac(int entry, int component) const { return dac_[(entry & 255) * 3 + component]; }
  uint16_t displayedStart() const { return displayedStart_; }
  // Register writes for the BIOS mode set (no port cost).
  void SetSeq(int index, uint8_t v) { seq_[index & 7] = v; }
  void SetGc(int index, uint8_t v) { gc_[index & 15] = v; }
  void SetCrtc(int index, uint8_t v) { crtc_[index & 31] = v; }
  void SetAttr(int index, uint8_t v) { attr_[index & 31] = v; }
  void SetMisc(uint8_t v) { misc_ = v; }
  void SetDac(int entry, uint8_t r, uint8_t g, uint8_t b);

 private:
  Machine& machine_;
  std::vector<uint8_t> planes_[4];
  uint8_t latch_[4] = {};
  uint8_t seq_[8] = {}, seqIndex_ = 0;
  uint8_t gc_[16] = {}, gcIndex_ = 0;
  uint8_t crtc_[32] = {}, crtcIndex_ = 0;
  uint8_t attr_[32] = {}, attrIndex_ = 0;
  bool attrFlipFlop_ = false;
  uint8_t misc_ = 0;
  uint8_t dac_[768] = {};
  uint8_t dacWriteIndex_ = 0, dacReadIndex_ = 0, dacComponent_ = 0, dacState_ = 0;
  uint8_t dacMask_ = 0xFF;
  uint8_t dacLatch_[3] = {};
  uint16_t displayedStart_ = 0;
};

}  // namespace pc
