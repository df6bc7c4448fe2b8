/*
 * Turns blocks of interleaved stereo into one continuous stream at a fixed rate, keeping one soxr
 * filter per stretch of constant input rate. Convert and Finish both clear the shared buffer
 * first, and Drain only appends to it, so a finished stretch's tail lands ahead of the new block's
 * samples.
 */
#include "frontend/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace frontend {

Resampler::Resampler(double outputRate) : outRate_(outputRate > 0 ? outputRate : 0) {}

Resampler::~Resampler() {
  if (filter_) soxr_delete(filter_);
}

const std::vector<int16_t>& Resampler::Convert(const int16_t* stereo, size_t frames, double inRate) {
  out_.clear();
  if (frames == 0 || inRate <= 0) return out_;
  if (outRate_ == 0) {
    // Kept even for silent blocks, since Finish falls back on it when nothing ever sounded.
    filterRate_ = inRate;
    if (std::all_of(stereo, stereo + 2 * frames, [](int16_t s) { return s == 0; })) {
      silentSeconds_ += double(frames) / inRate;
      return out_;
    }
    outRate_ = inRate;
    // Seconds are summed because silent blocks may differ in rate: 0.5 s before a first sounding
    // block at 44100 becomes 22050 zero frames.
    out_.assign(2 * size_t(std::lround(silentSeconds_ * outRate_)), 0);
  }
  if (inRate != filterRate_ || (!filter_ && inRate != outRate_)) {
    Drain();
    filterRate_ = inRate;
    if (inRate != outRate_) {
      // The card's 16 bits need no dither; without it the same run gives the
      // same samples and silence stays silent.
      soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
      io.flags |= SOXR_NO_DITHER;
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
      soxr_error_t error = nullptr;
      filter_ = soxr_create(inRate, outRate_, 2, &error, &io, &quality, &runtime);
      if (error) filter_ = nullptr;
    }
  }
  if (!filter_) {
    if (inRate == outRate_) out_.insert(out_.end(), stereo, stereo + 2 * frames);
    return out_;
  }
  size_t done = 0;
  while (done < frames) {
    const size_t base = out_.size() / 2;
    // Estimated output plus slack: 441 frames from 22050 to 44100 give 882 + 64. Input left over
    // goes round again.
    const size_t room = size_t(double(frames - done) * outRate_ / inRate) + 64;
    out_.resize(2 * (base + room));
    size_t used = 0, made = 0;
    soxr_process(filter_, stereo + 2 * done, frames - done, &used, out_.data() + 2 * base, room, &made);
    out_.resize(2 * (base + made));
    done += used;
    // Without progress on either side the loop would never end.
    if (used == 0 && made == 0) break;
  }
  return out_;
}

void Resampler::Drain() {
  if (!filter_) return;
  for (;;) {
    const size_t base = out_.size() / 2, room = 4096;
    out_.resize(2 * (base + room));
    size_t made = 0;
    // Null input tells soxr the stream has ended, so this filter cannot take more and is deleted
    // below.
    soxr_process(filter_, nullptr, 0, nullptr, out_.data() + 2 * base, room, &made);
    out_.resize(2 * (base + made));
    if (made == 0) break;
  }
  soxr_delete(filter_);
  filter_ = nullptr;
}

const std::vector<int16_t>& Resampler::Finish() {
  out_.clear();
  if (outRate_ == 0) {
    outRate_ = filterRate_;
    out_.assign(2 * size_t(std::lround(silentSeconds_ * outRate_)), 0);
    silentSeconds_ = 0;
  }
  Drain();
  filterRate_ = 0;
  return out_;
}

}  // namespace frontend
