// What the recorder puts into its files.
#include "frontend/recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "output/picture.h"
#include "support/test_machine.h"

namespace {

pc::IndexedFrame RandomFrame(int width, int height, int colours) {
  pc::IndexedFrame f;
  f.width = uint16_t(width);
  f.height = uint16_t(height);
  f.colours = colours;
  f.pixels.resize(size_t(width) * height);
  uint32_t seed = 12345u + uint32_t(width * 7 + height);
  for (uint8_t& p : f.pixels) {
    seed = seed * 1103515245 + 12345;
    p = uint8_t((seed >> 24) % colours);
  }
  for (int i = 0; i < 3 * colours; ++i) f.palette[i] = uint8_t(i * 5 + 1);
  return f;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// A BMP frame read back: its size and each pixel's colour through its table.
pc::Frame ReadBmp(const std::vector<uint8_t>& bmp) {
  pc::Frame out;
  if (bmp.size() < frontend::BmpFrame::kHeaderBytes || bmp[0] != 'B' || bmp[1] != 'M') return out;
  const int width = int32_t(Le32(&bmp[18])), height = -int32_t(Le32(&bmp[22]));
  const size_t stride = (size_t(width) + 3) & ~size_t(3), offset = Le32(&bmp[10]);
  if (Le32(&bmp[2]) != bmp.size() || offset + stride * size_t(height) != bmp.size()) return out;
  out.width = uint16_t(width);
  out.height = uint16_t(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = &bmp[54 + 4 * bmp[offset + size_t(y) * stride + size_t(x)]];
      out.rgb.insert(out.rgb.end(), {c[2], c[1], c[0]});
    }
  return out;
}

// The BMP frames show the very pixels the RGB scaler picks, each through the
// colour table before them, at the frame's own size or at any size asked for.
TEST(Recorder, BmpFramesShowTheScaledPicture) {
  frontend::BmpFrame bmp;
  for (auto [sw, sh, colours] : {std::tuple{320, 200, 256}, {320, 400, 256}, {720, 400, 16}, {722, 10, 16}})
    for (auto [w, h] : {std::pair{0, 0}, {640, 480}, {320, 400}, {642, 401}}) {
      const pc::IndexedFrame f = RandomFrame(sw, sh, colours);
      pc::Frame rgb, scaled;
      pc::ToRgb(f, rgb);
      if (w)
        output::ScaleFrame(rgb, w, h, scaled);
      else
        scaled = rgb;
      std::vector<uint8_t> out;
      const size_t bytes = bmp.Convert(f, w, h, out);
      EXPECT_EQ(bytes, out.size());
      const pc::Frame back = ReadBmp(out);
      EXPECT_EQ(back.width, scaled.width) << sw << "x" << sh << " to " << w << "x" << h;
      EXPECT_EQ(back.height, scaled.height) << sw << "x" << sh << " to " << w << "x" << h;
      EXPECT_TRUE(back.rgb == scaled.rgb) << sw << "x" << sh << " to " << w << "x" << h;
    }
  std::vector<uint8_t> out;
  bmp.Convert(pc::IndexedFrame{}, 640, 480, out);  // the screen switched off: black
  const pc::Frame black = ReadBmp(out);
  EXPECT_EQ(black.width, 640);
  EXPECT_EQ(black.rgb, std::vector<uint8_t>(640 * 480 * 3, 0));
}

// ffmpeg reads the frames as they are meant: one after another whatever
// their sizes, and each, decoded to RGB, is the picture pixel for pixel.
TEST(Recorder, FfmpegReadsTheBmpFrames) {
  if (kivtest::Shell("ffprobe -version >/dev/null 2>&1 && echo yes", false).out.find("yes") ==
      std::string::npos)
    GTEST_SKIP() << "no ffmpeg";
  const auto dir = kivtest::FreshTestDir("frontend");
  const std::vector<pc::IndexedFrame> frames = {RandomFrame(720, 400, 16), RandomFrame(320, 200, 256),
                                                RandomFrame(320, 400, 256), RandomFrame(322, 6, 256)};
  frontend::BmpFrame bmp;
  const std::string all = (dir / "all.bmps").string();
  std::ofstream stream(all, std::ios::binary);
  std::vector<uint8_t> out;
  std::string sizes;
  for (size_t i = 0; i < frames.size(); ++i) {
    bmp.Convert(frames[i], 0, 0, out);
    stream.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    const std::string one = (dir / "one.bmp").string(), raw = (dir / "one.rgb").string();
    std::ofstream(one, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    kivtest::ShellResult r = kivtest::Shell("ffmpeg -nostdin -loglevel error -y -f bmp_pipe -i '" + one +
                                            "' -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    pc::Frame rgb;
    pc::ToRgb(frames[i], rgb);
    EXPECT_TRUE(kivtest::Slurp(raw) == std::string(rgb.rgb.begin(), rgb.rgb.end())) << "frame " << i;
    sizes += std::to_string(frames[i].width) + "," + std::to_string(frames[i].height) + "\n";
  }
  stream.close();
  kivtest::ShellResult r = kivtest::Shell(
      "ffprobe -v error -f bmp_pipe -show_entries frame=width,height "
      "-of csv=p=0 '" +
          all + "'",
      false);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  while (!sizes.empty() && sizes.back() == '\n') sizes.pop_back();
  EXPECT_EQ(r.out, sizes);
}

}  // namespace
