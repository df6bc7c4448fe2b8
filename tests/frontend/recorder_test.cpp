// What the recorder puts into its files.
#include "frontend/recorder.h"

#include <gtest/gtest.h>

#include "output/picture.h"

namespace {

int Luma(const uint8_t* p) { return ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16; }
int Cb(const uint8_t* p) { return ((-38 * p[0] - 74 * p[1] + 112 * p[2] + 128) >> 8) + 128; }
int Cr(const uint8_t* p) { return ((112 * p[0] - 94 * p[1] - 18 * p[2] + 128) >> 8) + 128; }

// The YUV planes must show the very pixels the RGB scaler picks: Y per
// pixel, U and V averaged over each 2x2 block.
TEST(Recorder, YuvFramesMatchTheScaledPicture) {
  const int w = output::kPictureWidth, h = output::kPictureHeight;
  frontend::Yuv420Scaler scaler;
  for (auto [sw, sh] : {std::pair{320, 200}, {320, 400}, {720, 400}}) {
    pc::Frame f;
    f.width = uint16_t(sw);
    f.height = uint16_t(sh);
    f.rgb.resize(size_t(sw) * sh * 3);
    uint32_t seed = 12345;
    for (uint8_t& c : f.rgb) {
      seed = seed * 1103515245 + 12345;
      c = uint8_t(seed >> 24);
    }
    pc::Frame scaled;
    std::vector<uint8_t> yuv;
    output::ScaleFrame(f, w, h, scaled);
    const std::vector<uint8_t>& rgb = scaled.rgb;
    scaler.Convert(f, w, h, yuv);
    ASSERT_EQ(yuv.size(), size_t(w) * h * 3 / 2);
    const uint8_t* u = yuv.data() + w * h;
    const uint8_t* v = u + w * h / 4;
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bad += yuv[y * w + x] != Luma(&rgb[(y * w + x) * 3]);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        int su = 0, sv = 0;
        for (int d : {0, 1, w, w + 1}) {
          su += Cb(&rgb[((2 * y * w + 2 * x) + d) * 3]);
          sv += Cr(&rgb[((2 * y * w + 2 * x) + d) * 3]);
        }
        bad += u[y * w / 2 + x] != (su + 2) / 4;
        bad += v[y * w / 2 + x] != (sv + 2) / 4;
      }
    EXPECT_EQ(bad, 0) << sw << "x" << sh;
  }
  std::vector<uint8_t> yuv;
  scaler.Convert(pc::Frame{}, w, h, yuv);  // the screen switched off: black
  EXPECT_EQ(yuv[0], 16);
  EXPECT_EQ(yuv[w * h], 128);
  EXPECT_EQ(yuv.back(), 128);
}

}  // namespace
