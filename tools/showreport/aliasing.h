// What the card's linear interpolation adds to a module's samples: every
// sample is struck at the notes its patterns give it; at each, the energy
// the card puts where the sample holds none (the images of its spectrum
// around multiples of the playback rate, and whatever of the spectrum lies
// above the card's Nyquist frequency), against the energy it plays as it
// should. Also the share of a stretch of the card's output above a frequency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aliasing {

struct SampleFold {
  int number = 0;  // 1..31
  std::string name;
  int strikes = 0;
  int lowestPeriod = 0, highestPeriod = 0;  // highest pitch = lowest period
  double foldedDb = 0;                      // folded against wanted energy, over its strikes
};

struct ModuleFold {
  bool ok = false;
  std::vector<SampleFold> samples;  // the samples struck, by number
  double foldedDb = -200;           // all strikes of all samples
};

// Reads a 31-sample MOD file; ok false if it is not one. The playback step
// of a period is the one the player writes to the card.
ModuleFold FoldedEnergy(const std::vector<uint8_t>& file);

// Energy of the interleaved 16-bit signal's frames [from, to) above
// `hz`, in dB against all of it (mono sum of the channels).
double EnergyAboveDb(const int16_t* samples, size_t from, size_t to, int channels, double rate, double hz);

}  // namespace aliasing
