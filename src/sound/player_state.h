// What the module player keeps: each channel's state, the song position and
// timing, and the tables of periods and notes. Data and pure functions only,
// shared by the player, the effect commands and the tests.
#pragma once

#include <array>
#include <cstdint>

// Periods of notes 0..35, one row per finetune byte (0..7 for 0..+7, 8..15 for -8..-1).
extern const uint16_t PeriodTable[16][36];
// Note index 0..35 for each period 0..856.
extern const std::array<uint8_t, 857> NoteTable;

constexpr uint16_t kTimerDivisor = 1193;  // about 1000.15 interrupts per second
constexpr uint16_t kChainInterval = 55;   // every 55th interrupt goes to the BIOS
constexpr uint16_t kSubTickAtStart = 20;

struct ChannelState {
  uint32_t sampleStart = 0;
  uint16_t frequency = 0;
  uint16_t volume = 0;
  uint16_t previousVolume = 0;
  uint16_t finetuneRow = 0;
  uint16_t loopStart = 0;
  uint16_t loopLength = 0;
  uint16_t sampleEnd = 0;
  uint16_t period = 0;
  uint8_t effect = 0;
  uint8_t effectParam = 0;
  uint8_t vibratoPosition = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoSpeed = 0;
  uint16_t targetPeriod = 0;
  uint16_t portaSpeed = 0;
  uint16_t tickInRow = 0;
  uint16_t sampleNumber = 0;
  uint16_t previousSample = 0;
  uint16_t arpeggioPeriods[3] = {};
  uint16_t arpeggioStep = 0;
  uint16_t trigger = 0;  // 0 nothing, 1 instrument without note, 2 (re)start the note
  uint16_t voiceMode = 0;
  uint16_t sampleOffset = 0;
};

// Everything the timebase handler owns. The main program reads the position,
// msCounter and playing, and writes musicMasterVolume.
struct PlayerState {
  uint32_t tempoIncrement = 0;
  uint32_t tempoAccumulator = 0;
  uint16_t subTick = kSubTickAtStart;
  uint32_t msCounter = 0;
  uint16_t chainCountdown = kChainInterval;
  uint16_t orderCounter = 0;
  uint16_t rowCounter = 64;
  uint16_t breakRow = 0;
  uint16_t speed = 6;
  uint16_t tickCountdown = 1;
  uint32_t rowPointer = 0;  // byte offset of the next row in the pattern block
  uint16_t musicMasterVolume = 64;
  bool playing = false;
  uint32_t previousTimerHandler = 0;
  ChannelState channels[8];
};

// floor(hz * 2^32 / 1000).
uint32_t TempoIncrementFor(uint16_t hz);
