#include "frontend/sink.h"

#include "output/picture.h"
#include "output/video_frame.h"

namespace frontend {

Pictures::Pictures(int frameWidth, int frameHeight, bool inspectFiles, Inspect inspect, output::Filter filter)
    : frameWidth_(frameWidth),
      frameHeight_(frameHeight),
      inspectFiles_(inspectFiles),
      inspect_(std::move(inspect)),
      filter_(filter) {}

void Pictures::Reset(const pc::Vga& vga) {
  vga_ = &vga;
  indices_ = Indices::kNone;
  shown_ = nullptr;
  rgb_ = scaled_ = inspected_ = false;
}

void Pictures::Prepare(bool copy) {
  if (copy) Indexed();
}

const pc::IndexedFrame& Pictures::Indexed() {
  if (indices_ != Indices::kCopy) {
    vga_->RenderIndexed(indexed_);
    indices_ = Indices::kCopy;
  }
  return indexed_;
}

Pictures::Shown Pictures::InPlace() {
  if (indices_ == Indices::kCopy) return {indexed_, indexed_.pixels.data()};
  if (indices_ == Indices::kNone) {
    shown_ = vga_->RenderShown(indexed_);
    indices_ = Indices::kInPlace;
  }
  return {indexed_, shown_};
}

const pc::Frame& Pictures::Rgb() {
  if (!rgb_) pc::ToRgb(Indexed(), rgbFrame_);
  rgb_ = true;
  return rgbFrame_;
}

const pc::Frame& Pictures::Inspected() {
  if (!inspected_) inspect_(Rgb(), inspectedFrame_);
  inspected_ = true;
  return inspectedFrame_;
}

bool Pictures::indexedFiles() {
  if (inspectFiles_) return false;
  if (filter_ == output::Filter::kNearest || frameWidth_ == 0) return true;
  const pc::IndexedFrame& f = Indexed();
  return f.width == 0 || f.height == 0 || (frameWidth_ % f.width == 0 && frameHeight_ % f.height == 0);
}

const pc::Frame& Pictures::Picture() {
  if (inspectFiles_) return Inspected();
  if (frameWidth_ == 0) return Rgb();
  if (!scaled_) output::FitFrame(Rgb(), frameWidth_, frameHeight_, filter_, scaledFrame_);
  scaled_ = true;
  return scaledFrame_;
}

}  // namespace frontend
