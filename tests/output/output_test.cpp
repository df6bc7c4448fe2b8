// The output library: the WAV and PNG files and the 4:3 picture scaling.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "output/frame_files.h"
#include "output/picture.h"
#include "output/png_writer.h"
#include "output/wav_writer.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24);
}
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at + 3] | d[at + 2] << 8 | d[at + 1] << 16 | uint32_t(d[at]) << 24);
}

// Every pixel a different colour: its coordinates in the red/green/blue bytes.
pc::Frame Numbered(int w, int h) {
  pc::Frame f;
  f.width = uint16_t(w);
  f.height = uint16_t(h);
  f.rgb.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x);
      p[1] = uint8_t(x >> 8 | y << 4);
      p[2] = uint8_t(y >> 4);
    }
  return f;
}
int SourceX(const uint8_t* p) { return p[0] | (p[1] & 15) << 8; }
int SourceY(const uint8_t* p) { return p[1] >> 4 | p[2] << 4; }

TEST(WavWriter, WritesLittleEndianSamplesAndCompletesTheHeader) {
  fs::path path = kivtest::FreshTestDir("output") / "chunks.wav";
  {
    output::WavWriter wav;
    ASSERT_TRUE(wav.Open(path.string(), 30870));
    const int16_t a[] = {1, -2, 0x1234, -0x7FFF};
    const int16_t b[] = {0x0102, 0x7FFF};
    wav.Write(a, 2);
    wav.Write(b, 1);
    wav.Write(b, 0);
    EXPECT_EQ(wav.frames(), 3u);
    ASSERT_TRUE(wav.Close());
  }
  std::vector<uint8_t> d = Bytes(path);
  ASSERT_EQ(d.size(), 44u + 12);
  EXPECT_EQ(Le32(d, 4), 36u + 12);
  EXPECT_EQ(Le32(d, 24), 30870u);
  EXPECT_EQ(Le32(d, 40), 12u);
  const std::vector<uint8_t> samples(d.begin() + 44, d.end());
  EXPECT_EQ(samples,
            (std::vector<uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x01, 0x80, 0x02, 0x01, 0xFF, 0x7F}));
}

// A full disk shows however the bytes reach it: a chunk larger than the
// stdio buffer fails at once, a small one when the header is completed.
TEST(WavWriter, AFailingWriteIsReportedWithItsReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (size_t frames : {size_t(1), size_t(1) << 16}) {
    std::vector<int16_t> samples(frames * 2, 7);
    output::WavWriter wav;
    ASSERT_TRUE(wav.Open("/dev/full", 44100));
    wav.Write(samples.data(), frames);
    wav.Write(samples.data(), frames);
    EXPECT_FALSE(wav.Close()) << frames;
    EXPECT_TRUE(wav.failed());
    EXPECT_EQ(wav.error(), "No space left on device") << frames;
  }
  output::WavWriter wav;
  EXPECT_FALSE(wav.Open("/nonexistent-folder/a.wav", 44100));
  EXPECT_EQ(wav.error(), "No such file or directory");
}

// The header counts the samples on the disk at least every second of sound
// and after a write that failed, so a run killed or stopped by a full disk
// leaves a file that says what it holds.
TEST(WavWriter, TheHeaderKeepsUpWithTheSamplesOnTheDisk) {
  const fs::path dir = kivtest::FreshTestDir("output");
  const std::vector<int16_t> block(2 * 100, 5);
  {
    // 2.5 s at 1000 Hz, read before it is closed (as a crash would leave
    // it): the header says at least the first two seconds and no more than
    // the file holds.
    output::WavWriter wav;
    ASSERT_TRUE(wav.Open((dir / "open.wav").string(), 1000));
    for (int i = 0; i < 25; ++i) wav.Write(block.data(), 100);
    const std::vector<uint8_t> d = Bytes(dir / "open.wav");
    ASSERT_GE(d.size(), 44u);
    EXPECT_GE(Le32(d, 40), 2 * 4000u);
    EXPECT_EQ(Le32(d, 40), d.size() - 44);
    EXPECT_EQ(Le32(d, 4), d.size() - 8);
  }
  // A file that may grow to 10,000 bytes (a full disk, as the file size
  // limit makes it): the header counts the whole frames that fitted.
  const fs::path small = dir / "small.wav";
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10000, 10000};
    setrlimit(RLIMIT_FSIZE, &limit);
    output::WavWriter wav;
    if (!wav.Open(small.string(), 1000)) _exit(2);
    for (int i = 0; i < 60; ++i) wav.Write(block.data(), 100);
    _exit(!wav.Close() && wav.error() == std::string(std::strerror(EFBIG)) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<uint8_t> d = Bytes(small);
  ASSERT_EQ(d.size(), 10000u);
  EXPECT_EQ(Le32(d, 40), (10000u - 44) / 4 * 4);
  EXPECT_EQ(Le32(d, 4), 36 + (10000u - 44) / 4 * 4);
}

TEST(WritePng, WritesTheFrameOrSaysWhyNot) {
  const pc::Frame frame = Numbered(64, 30);
  fs::path good = kivtest::FreshTestDir("output") / "a.png";
  struct Case {
    fs::path path;
    bool ok;
    std::string reason;
  } cases[] = {{good, true, ""},
               {"/dev/full", false, "No space left on device"},
               {"/nonexistent-folder/a.png", false, "No such file or directory"},
               {good.parent_path(), false, "Is a directory"}};
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(output::WritePng(c.path, frame, &reason), c.ok) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  std::vector<uint8_t> d = Bytes(good);
  ASSERT_GE(d.size(), 33u);
  EXPECT_EQ(std::string(d.begin() + 12, d.begin() + 16), "IHDR");
  EXPECT_EQ(Be32(d, 16), 64u);
  EXPECT_EQ(Be32(d, 20), 30u);
}

// Each mode's picture fills the 4:3 screen: every source pixel shows as a
// block of whole output pixels (no blending), the blocks in order, each row
// and column of the source present (or, shrinking 720 columns to 640, each
// one at most once).
TEST(ScaleFrame, EveryModeFillsTheSameScreenWithSharpPixels) {
  const int w = output::kPictureWidth, h = output::kPictureHeight;
  for (auto [sw, sh] : {std::pair{320, 200}, {320, 400}, {640, 480}, {720, 400}, {360, 480}}) {
    pc::Frame out;
    output::ScaleFrame(Numbered(sw, sh), w, h, out);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    std::map<int, int> columnUse, rowUse;
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &out.rgb[(size_t(y) * w + x) * 3];
        const uint8_t* left = p - 3;
        const uint8_t* up = p - 3 * w;
        // Along a row the source column never goes back, along a column the source row.
        if (x > 0 && (SourceX(p) < SourceX(left) || SourceY(p) != SourceY(left))) ++bad;
        if (y > 0 && (SourceY(p) < SourceY(up) || SourceX(p) != SourceX(up))) ++bad;
        if (y == 0) ++columnUse[SourceX(p)];
        if (x == 0) ++rowUse[SourceY(p)];
      }
    EXPECT_EQ(bad, 0) << sw << "x" << sh;
    EXPECT_EQ(int(columnUse.size()), std::min(sw, w)) << sw << "x" << sh;
    EXPECT_EQ(int(rowUse.size()), std::min(sh, h)) << sw << "x" << sh;
    // Blocks differ by one output pixel at most: no source pixel drawn wider than the rest.
    auto spread = [](const std::map<int, int>& use) {
      auto [lo, hi] =
          std::minmax_element(use.begin(), use.end(), [](auto& a, auto& b) { return a.second < b.second; });
      return hi->second - lo->second;
    };
    EXPECT_LE(spread(columnUse), 1) << sw << "x" << sh;
    EXPECT_LE(spread(rowUse), 1) << sw << "x" << sh;
  }
  pc::Frame out;
  output::ScaleFrame(pc::Frame{}, 8, 6, out);  // the screen switched off
  EXPECT_EQ(out.rgb, std::vector<uint8_t>(8 * 6 * 3, 0));
}

// A VGA-like indexed picture: blocks of one index (rows and runs that repeat)
// and a band of noise, over `colours` palette entries of distinct colours.
pc::IndexedFrame Indexed(int w, int h, int colours, uint32_t seed) {
  pc::IndexedFrame f;
  f.width = uint16_t(w);
  f.height = uint16_t(h);
  f.colours = colours;
  f.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const bool noise = y % 37 > 30;
      f.pixels[size_t(y) * w + x] = uint8_t((noise ? seed >> 24 : uint32_t(x / 16 + y / 8 * 3)) % colours);
    }
  for (int i = 0; i < 256 * 3; ++i) f.palette[i] = uint8_t(i * 7 + i / 3);
  return f;
}

// The pixels of an indexed PNG, decoded by libpng, are the frame's colours
// scaled as output::ScaleFrame scales the RGB picture.
TEST(PngEncoder, IndexedPicturesDecodeToTheScaledColours) {
  const fs::path dir = kivtest::FreshTestDir("output");
  const struct {
    int sw, sh, colours, w, h;
  } cases[] = {{320, 200, 256, 640, 480}, {320, 400, 256, 640, 480},  {720, 400, 16, 640, 480},
               {320, 200, 256, 0, 0},     {320, 200, 256, 1024, 768}, {320, 400, 2, 320, 240}};
  output::PngEncoder encoder;
  for (const auto& c : cases) {
    const pc::IndexedFrame in = Indexed(c.sw, c.sh, c.colours, uint32_t(c.sw + c.w));
    pc::Frame rgb, expected, decoded;
    pc::ToRgb(in, rgb);
    if (c.w)
      output::ScaleFrame(rgb, c.w, c.h, expected);
    else
      expected = rgb;
    std::string reason;
    ASSERT_TRUE(encoder.Encode(in, c.w, c.h, &reason)) << reason;
    ASSERT_TRUE(output::WriteFileBytes(dir / "indexed.png", encoder.bytes(), &reason)) << reason;
    ASSERT_TRUE(output::ReadPng(dir / "indexed.png", decoded)) << c.sw << "x" << c.sh << " to " << c.w;
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_TRUE(decoded.rgb == expected.rgb) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
    EXPECT_EQ(encoder.bytes()[25], 3) << "palette colour type";
  }
  // A blank screen scaled is black; as it is, there is nothing to write.
  pc::IndexedFrame blank;
  pc::Frame decoded;
  ASSERT_TRUE(encoder.Encode(blank, 64, 48));
  ASSERT_TRUE(output::WriteFileBytes(dir / "blank.png", encoder.bytes()));
  ASSERT_TRUE(output::ReadPng(dir / "blank.png", decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(std::count(decoded.rgb.begin(), decoded.rgb.end(), 0), 64 * 48 * 3);
  std::string reason;
  EXPECT_FALSE(encoder.Encode(blank, 0, 0, &reason));
  EXPECT_EQ(reason, "the picture is empty");
}

// The run coder's streams decode (libpng) to the very pixels, whatever the
// statistics: counts so skewed that Huffman's codes would be longer than
// deflate allows, one
// value only, no runs at all, runs of every length around the longest match.
TEST(PngEncoder, RunCoderKeepsEveryPixel) {
  const int w = 640, h = 205;
  std::vector<std::vector<uint8_t>> cases(5, std::vector<uint8_t>(size_t(w) * h));
  {
    // Value v 2^(16 - v) times (the rest 0): a Huffman tree 17 deep.
    std::vector<uint8_t> symbols(cases[0].size(), 0);
    size_t at = 0;
    for (int v = 0; v <= 16; ++v)
      for (size_t k = 0; k < (size_t(1) << (16 - v)); ++k) symbols[at++] = uint8_t(v);
    uint32_t seed = 99;
    for (size_t i = symbols.size() - 1; i > 0; --i) {
      seed = seed * 1664525u + 1013904223u;
      std::swap(symbols[i], symbols[seed % (i + 1)]);
    }
    cases[0] = symbols;
  }
  std::fill(cases[1].begin(), cases[1].end(), 7);
  for (size_t i = 0; i < cases[2].size(); ++i) cases[2][i] = uint8_t(i & 1 ? 200 : 13);
  for (size_t i = 0, run = 1, v = 0; i < cases[3].size(); ++run, ++v)
    for (size_t k = 0; k < 250 + run % 20 && i < cases[3].size(); ++k) cases[3][i++] = uint8_t(v);
  for (size_t i = 0, run = 1; i < cases[4].size(); ++run)
    for (size_t k = 0; k < run % 7 && i < cases[4].size(); ++k) cases[4][i++] = uint8_t(run);
  const fs::path file = kivtest::FreshTestDir("output") / "runs.png";
  output::PngEncoder encoder;
  for (size_t c = 0; c < cases.size(); ++c) {
    pc::IndexedFrame f;
    f.width = uint16_t(w);
    f.height = uint16_t(h);
    f.colours = 256;
    f.pixels = cases[c];
    for (int i = 0; i < 256 * 3; ++i) f.palette[i] = uint8_t(i);
    pc::Frame expected, decoded;
    pc::ToRgb(f, expected);
    ASSERT_TRUE(encoder.Encode(f, 0, 0));
    ASSERT_TRUE(output::WriteFileBytes(file, encoder.bytes()));
    ASSERT_TRUE(output::ReadPng(file, decoded)) << c;
    EXPECT_TRUE(decoded.rgb == expected.rgb) << c;
  }
}

TEST(SamePicture, OnlyTheColoursShownCount) {
  const pc::IndexedFrame a = Indexed(64, 40, 4, 1);  // uses entries 0-3
  pc::IndexedFrame b = a;
  b.palette[3 * 200] ^= 1;
  EXPECT_TRUE(output::SamePicture(a, b));
  b.palette[3 * 2 + 1] ^= 1;
  EXPECT_FALSE(output::SamePicture(a, b));
  b = a;
  b.pixels[100] ^= 1;
  EXPECT_FALSE(output::SamePicture(a, b));
  b = a;
  b.width = 40;
  b.height = 64;
  EXPECT_FALSE(output::SamePicture(a, b));
}

// Many threads write the same files as one: the same bytes, the repeats
// linked to the first file of their picture.
TEST(FrameFileWriter, ThreadsWriteWhatOneThreadWrites) {
  std::vector<std::pair<uint32_t, std::vector<std::string>>> jobs;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> files;
    for (int k = 0; k < 1 + i % 3; ++k)
      files.push_back("frame" + std::to_string(jobs.size() * 3 + k) + ".png");
    jobs.push_back({uint32_t(i * 7919), files});
  }
  const fs::path base = kivtest::FreshTestDir("output");
  std::map<std::string, std::string> bytes[2];
  int run = 0;
  for (int threads : {1, 4}) {
    const fs::path dir = base / ("threads" + std::to_string(threads));
    fs::create_directories(dir);
    output::FrameFileWriter pool(threads, threads + 1);
    for (const auto& [seed, files] : jobs) {
      std::unique_ptr<output::FrameFileWriter::Job> job = pool.Take();
      job->picture = Indexed(320, seed % 3 ? 200 : 400, 256, seed);
      job->width = 640;
      job->height = 480;
      for (const std::string& f : files) job->files.push_back(dir / f);
      pool.Submit(std::move(job));
    }
    ASSERT_TRUE(pool.Finish());
    for (const auto& [seed, files] : jobs)
      for (const std::string& f : files) {
        bytes[run][f] = kivtest::Slurp(dir / f);
        EXPECT_EQ(fs::hard_link_count(dir / f), files.size()) << f;
        EXPECT_TRUE(fs::equivalent(dir / f, dir / files[0])) << f;
      }
    ++run;
  }
  EXPECT_EQ(bytes[0], bytes[1]);
  output::PngEncoder encoder;
  ASSERT_TRUE(encoder.Encode(Indexed(320, 200, 256, 7919), 640, 480));
  EXPECT_EQ(bytes[0]["frame3.png"], std::string(encoder.bytes().begin(), encoder.bytes().end()));
}

// The failure reported is the first in the order the jobs came, whichever
// thread met it first; after it no further job is written.
TEST(FrameFileWriter, TheFirstFailingWriteIsReported) {
  const fs::path dir = kivtest::FreshTestDir("output");
  fs::create_directories(dir / "taken.png");
  for (int threads : {1, 4}) {
    output::FrameFileWriter pool(threads, 2 * threads);
    const std::vector<fs::path> files = {dir / "a.png", dir / "missing" / "b.png", dir / "c.png",
                                         dir / "taken.png", dir / "d.png"};
    for (size_t i = 0; i < files.size(); ++i) {
      std::unique_ptr<output::FrameFileWriter::Job> job = pool.Take();
      job->picture = Indexed(32, 20, 16, uint32_t(i));
      job->files = {files[i]};
      pool.Submit(std::move(job));
    }
    EXPECT_FALSE(pool.Finish());
    EXPECT_TRUE(pool.failed());
    std::string file, reason;
    pool.Failure(file, reason);
    EXPECT_EQ(file, files[1].string()) << threads;
    EXPECT_EQ(reason, "No such file or directory") << threads;
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    if (threads == 1) {
      EXPECT_FALSE(fs::exists(dir / "c.png"));
    }
    fs::remove(dir / "a.png");
    fs::remove(dir / "c.png");
    fs::remove(dir / "d.png");
  }
}

}  // namespace
