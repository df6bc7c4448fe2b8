// The Gravis UltraSound with its GF1 synthesiser and on-board DRAM, at the
// ports and registers of platform/gus_regs.h. The output is rendered lazily:
// every access to the card first renders the frames that have elapsed on the
// virtual clock, so each register write takes effect on its own sample. The
// line output is AC-coupled: a first-order high-pass with a corner of 3.4 Hz
// follows the DAC, so a stopped voice's held level dies away instead of
// sitting in the output as DC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gus_regs.h"
#include "platform/port_device.h"

namespace pc {

class Machine;
struct GusConfig;

// One of the GF1's 32 voices, as the registers hold it.
struct GusVoice {
  uint8_t control = gf1::control::kHalt;      // Voice Control, gf1::control bits
  uint16_t frequency = 0;                     // step = frequency / 1024 sample points per frame
  uint32_t start = 0;                         // Start, 20.9 fixed point (the low 5 fraction bits always 0)
  uint32_t end = 0;                           // End, same encoding
  uint32_t current = 0;                       // Current, 20.9 fixed point
  uint8_t currentHalf = 0;                    // the position's next fraction bit (1/1024 point), 0 or 1
  uint8_t rampRate = 0;                       // bits 5-0 increment, 7-6 every 1, 8, 64, 512 frames
  uint8_t rampStart = 0;                      // upper 8 bits of the lower bound
  uint8_t rampEnd = 0;                        // upper 8 bits of the upper bound
  uint16_t volume = 0;                        // Volume bits 15-4: 12-bit logarithmic level
  uint8_t pan = 7;                            // 0 left .. 15 right
  uint8_t rampControl = gf1::control::kHalt;  // gf1::control bits, kBackwards: decreasing
  uint16_t rampCounter = 0;                   // frames since the last ramp step

  bool running() const { return (control & gf1::control::kHalt) == 0; }
  bool ramping() const { return (rampControl & gf1::control::kHalt) == 0; }
};

class GusCard : public PortDevice {
 public:
  static constexpr int kVoices = 32;
  static constexpr uint32_t kAddressSpace = 1u << 20;  // DRAM addresses wrap at 1 MB
  // Output per sample unit of a voice at full gain (see gus_card.cpp).
  static constexpr int kMixLevel = 256;
  static constexpr uint32_t kSlotRateHz = 617400;  // voice slots per second (1.6197 us each)
  // Time constant of the output coupling: a 4.7 uF capacitor into a 10 kOhm
  // line input, 47 ms, a corner of 1 / (2 pi 47 ms) = 3.39 Hz.
  static constexpr uint32_t kCouplingMicros = 47000;

  GusCard(Machine& m, const GusConfig& config);
  ~GusCard() override;

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  uint16_t In16(uint16_t port) override;
  void Out16(uint16_t port, uint16_t value) override;

  // Mixes up to `most` frames at a time, 16 or 8 where the host has the
  // instructions for it (the same sums as one at a time); returns how many
  // it does. Tests compare the widths. The default, and what `most` <= 0
  // goes back to: the environment's KIV_MIXING_WIDTH (1, 8, 16), else 16.
  static int SetMixingWidth(int most);
  static int MixingWidth();  // frames mixed at a time now

  // Renders the output up to the machine's present time and hands it to the
  // machine's audio sink.
  void Sync();

  // Nobody hears the output before the sub-tick `at`: until `warmup`
  // sub-ticks before it the card does not mix, it only moves its voices on
  // as mixing does (positions, loops, ramps, IRQ bits: all the program can
  // read) and hands on silence. Then it mixes again. The line out's coupling,
  // whose state the unmixed part leaves unknown, runs from a lower and an
  // upper bound of every state it can be in; the two meet as the capacitor
  // forgets the past (within about a second), and from then on the output is
  // sample for sample that of a card that mixed everything. Called before
  // the card renders anything.
  void HearFrom(uint64_t at, uint64_t warmup);
  // Every frame that ends after this sub-tick is the one a card that mixed
  // every frame puts out: 0 unless HearFrom left frames unmixed, UINT64_MAX
  // until the coupling's bounds have met.
  uint64_t exactFrom() const { return exactFrom_; }

  // ---- inspection (tests and tools) ----
  uint16_t basePort() const { return base_; }
  // Voices in each output frame: the count in Active Voices, at least 14.
  int activeVoices() const { return activeVoices_; }
  // Output frames per second: 617400 / active voices.
  double outputRate() const { return double(kSlotRateHz) / activeVoices_; }
  const GusVoice& voice(int n) const { return voices_[n & 31]; }
  // The DRAM byte as the chip holds it (0 where no memory is fitted).
  uint8_t dram(uint32_t address) const { return dram_[address & (kAddressSpace - 1)]; }
  uint8_t resetRegister() const { return reset_; }
  uint8_t mixControl() const { return mix_; }
  // Output frames rendered since power-on.
  uint64_t framesRendered() const { return framesTotal_; }

 private:
  static constexpr uint32_t kBlock = 512;  // frames mixed at a time
  // The DRAM buffer's bytes after the address space: the first byte again (the
  // point after the last), then room for a 32-byte load at the last address.
  static constexpr uint32_t kDramPad = 32;
  static constexpr uint8_t kPowerOnActiveVoices = gf1::ActiveVoices(14);

  void RenderTo(uint64_t now);
  void RenderFrames(uint32_t frames);
  void RenderVoice(GusVoice& v, int64_t* acc, uint32_t frames);
  void RenderSteady(GusVoice& v, int64_t* acc, uint32_t frames, bool wholeBlock);
  void StepRamp(GusVoice& v);
  void Flush();
  void UpdateNextFrame();
  void UpdateCoupling();
  void Couple(int64_t* left, int64_t* right, uint32_t frames, int16_t* out);
  void Anchor(uint64_t now);
  void MasterReset();

  void WriteRegister(uint8_t reg, uint16_t value);
  uint16_t ReadRegister(uint8_t reg);
  uint32_t dramAddress() const { return (uint32_t(dramHigh_ & 0x0F) << 16) | dramLow_; }

  Machine& machine_;
  uint16_t base_;
  uint32_t memoryBytes_;
  std::vector<uint8_t> dram_;
  std::array<GusVoice, kVoices> voices_{};

  uint8_t mix_ = 0x00;
  uint8_t reset_ = gf1::reset::kRun;  // running, DAC off, as the card comes out of its power-on set-up
  uint8_t voiceSelect_ = 0;
  uint8_t registerSelect_ = 0;
  uint8_t dataLowLatch_ = 0;
  uint16_t dramLow_ = 0;
  uint8_t dramHigh_ = 0;
  uint8_t activeRegister_ = kPowerOnActiveVoices;
  int activeVoices_ = 14;
  uint8_t dmaControl_ = 0, timerControl_ = 0, samplingControl_ = 0;
  std::array<uint8_t, 256> otherGlobals_{};

  // Sample clock: frames since the anchor time, exactly (no accumulated rounding).
  uint64_t anchor_ = 0;  // sub-ticks
  uint64_t framesSinceAnchor_ = 0;
  uint64_t nextFrameAt_ = 0;  // sub-tick at which the next frame is complete
  uint64_t framesTotal_ = 0;

  // The output coupling: its pole at the present rate, and per channel the
  // last DAC sample and the last output (fixed point, see gus_card.cpp).
  bool acCoupled_ = true;
  int64_t couplingPole_ = 0;
  int64_t coupling_[4] = {};  // the last input and output, left then right
  // After frames left unmixed (HearFrom): mixing from this sub-tick on, the
  // coupling's state between couplingLow_ and coupling_ while bounded_.
  uint64_t mixFrom_ = 0;
  uint64_t exactFrom_ = 0;
  bool bounded_ = false;
  int64_t couplingLow_[4] = {};

  static constexpr uint32_t kFlushFrames = 4096;  // handed to the sink at this many, or on Sync
  std::vector<int16_t> pending_;                  // rendered frames not yet handed to the sink
  uint32_t pendingFrames_ = 0;
  std::vector<int64_t> acc_;
  std::vector<int32_t> staged_;  // the line out's samples before they are clipped to 16 bits
  int64_t held_[2] = {};         // per frame, from the voices that hold one level through the block
};

}  // namespace pc
