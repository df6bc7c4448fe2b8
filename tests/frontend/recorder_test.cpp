// What the recorder puts into its files.
#include "frontend/recorder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "output/picture.h"

namespace {

// The pal8 frames must show the very pixels the RGB scaler picks, each
// through the palette after them, at any size the pipe is given.
TEST(Recorder, Pal8FramesMatchTheScaledPicture) {
  frontend::Pal8Scaler scaler;
  for (auto [sw, sh, colours] : {std::tuple{320, 200, 256}, {320, 400, 256}, {720, 400, 16}})
    for (auto [w, h] : {std::pair{640, 480}, {320, 400}, {640, 400}}) {
      pc::IndexedFrame f;
      f.width = uint16_t(sw);
      f.height = uint16_t(sh);
      f.colours = colours;
      f.pixels.resize(size_t(sw) * sh);
      uint32_t seed = 12345;
      for (uint8_t& p : f.pixels) {
        seed = seed * 1103515245 + 12345;
        p = uint8_t((seed >> 24) % colours);
      }
      for (int i = 0; i < 3 * colours; ++i) f.palette[i] = uint8_t(i * 5 + 1);
      pc::Frame rgb, scaled;
      pc::ToRgb(f, rgb);
      output::ScaleFrame(rgb, w, h, scaled);
      std::vector<uint8_t> pal8;
      scaler.Convert(f, w, h, pal8);
      ASSERT_EQ(pal8.size(), size_t(w) * h + 1024);
      int bad = 0;
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        uint32_t argb;
        std::memcpy(&argb, &pal8[size_t(w) * h + 4 * pal8[i]], 4);
        const uint8_t* p = &scaled.rgb[3 * i];
        bad += argb != (0xFF000000u | uint32_t(p[0] << 16 | p[1] << 8 | p[2]));
      }
      EXPECT_EQ(bad, 0) << sw << "x" << sh << " to " << w << "x" << h;
    }
  std::vector<uint8_t> pal8;
  scaler.Convert(pc::IndexedFrame{}, 640, 480, pal8);  // the screen switched off: black
  uint32_t argb;
  std::memcpy(&argb, &pal8[640 * 480 + 4 * pal8[1000]], 4);
  EXPECT_EQ(argb, 0xFF000000u);
}

}  // namespace
