// The whole show against its committed record, and the record's report of
// where a run departs from it.
#include "golden.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "output/png_writer.h"

namespace {

// Replays the show and compares it with a record read from disk, then tests the comparison and the
// record's text format without running the show. The record also drives the replay: its frames
// supply the retraces handed to the run. The later tests start from a small hand-made record,
// change one copy of it and expect exact report strings, so its numbers and those strings must be
// edited together.
golden::Record ReadRecord() {
  std::ifstream in(KIV_GOLDEN_RECORD, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  golden::Record r;
  std::string error;
  // A gtest ASSERT cannot be used in a function that returns a value, so after a failed parse the
  // caller still gets a record and needs its own guard. An unreadable file gives empty text, which
  // Parse must refuse.
  EXPECT_TRUE(golden::Parse(text.str(), r, error)) << KIV_GOLDEN_RECORD << ": " << error;
  return r;
}

TEST(Golden, ShowMatchesTheRecord) {
  const golden::Record recorded = ReadRecord();
  ASSERT_FALSE(recorded.scenes.empty());
  std::vector<uint64_t> retraces;
  for (const golden::FrameRecord& f : recorded.frames) retraces.push_back(f.retrace);
  const golden::Record now = golden::RunShow(KIV_DATA_DIR, retraces, false);
  EXPECT_TRUE(golden::Differences(recorded, now).empty())
      << golden::ReportWithPictures(recorded, now, KIV_GOLDEN_PICTURES, KIV_GOLDEN_DIFFERENCES, KIV_DATA_DIR)
      << "After a deliberate change to the show: build/kiv_golden --update (see tests/golden/README.md).";
  // The kept pictures are the ones the record's hashes stand for.
  for (const golden::FrameRecord& f : now.frames) {
    ASSERT_TRUE(f.picture) << f.retrace;
    pc::Frame kept, shown;
    ASSERT_TRUE(output::ReadPng(golden::PicturePath(KIV_GOLDEN_PICTURES, f.retrace), kept))
        << golden::PicturePath(KIV_GOLDEN_PICTURES, f.retrace) << ": build/kiv_golden --update writes it";
    pc::ToRgb(*f.picture, shown);
    EXPECT_TRUE(kept.width == shown.width && kept.height == shown.height && kept.rgb == shown.rgb)
        << "the kept picture of retrace " << f.retrace << " is not the one shown";
  }
}

// The committed record covers what a check needs: every scene, each display
// mode, and the audio and rows second by second to the end.
TEST(Golden, RecordCoversEveryScenePictureModeAndSecond) {
  const golden::Record r = ReadRecord();
  // front() needs a scene to exist, and the loop below would check nothing if start-up stood
  // alone.
  ASSERT_GE(r.scenes.size(), 2u);
  EXPECT_EQ(r.scenes.front().name, "start-up");
  for (size_t i = 1; i < r.scenes.size(); ++i) {
    int pictures = 0;
    // A scene's window runs up to the next scene's start, not to its own end, so a picture in the
    // gap between two scenes counts for the earlier one.
    const double to = i + 1 < r.scenes.size() ? r.scenes[i + 1].start : r.end;
    for (const golden::FrameRecord& f : r.frames) pictures += f.time >= r.scenes[i].start && f.time < to;
    EXPECT_GE(pictures, 1) << r.scenes[i].name;
  }
  for (const char* display : {"planar 320x200", "planar 320x400", "linear 320x200", "text 720x400"}) {
    bool seen = false;
    for (const golden::FrameRecord& f : r.frames) seen |= f.display == display;
    EXPECT_TRUE(seen) << display;
  }
  // One entry for each second begun, second 0 included: an end of 260.5 needs 261 entries, 0 to
  // 260.
  EXPECT_EQ(r.audioSeconds.size(), size_t(r.end) + 1);
  EXPECT_EQ(r.rowSeconds.size(), size_t(r.end) + 1);
}

// A small record by hand: start-up, two scenes, 260 seconds.
golden::Record Small() {
  golden::Record r;
  r.end = 260.5;
  r.retraces = 18235;
  r.closing = 0xC1;
  r.scenes = {{"start-up", 0, 1.25, 0, 0, 0, 0, 0},
              {"LensScene", 1.25, 99.5, 4109, 700, 0xAAAA, 4000000, 0xBBBB},
              {"FireScene", 150.75, 250, 601, 900, 0xCCCC, 5000000, 0xDDDD}};
  r.frames = {{2100, 30.0, "planar 320x400", 0x11, "LensScene"},
              {6860, 98.0, "planar 320x200", 0x22, "start-up"},
              {14000, 200.0, "linear 320x200", 0x33, "FireScene"}};
  const std::vector<uint8_t> text = {0x67, 0x00, 0x02, 0x4F, 0x4F, 0x8F, 0x28, 0x1F, 0xA3, 0x0C};
  const std::vector<uint8_t> planar = {0x63, 0x01, 0x06, 0x4F, 0x41, 0x8F, 0x28, 0x00, 0xE3, 0x41};
  r.displays = {{1, 0.014286, text}, {80, 1.142857, planar}, {7000, 100.0, text}};
  for (uint32_t s = 0; s <= 260; ++s) {
    r.audioSeconds.push_back(s * 7);
    r.rowSeconds.push_back(s * 11);
  }
  return r;
}

TEST(Golden, ReportNamesTheFirstDifference) {
  struct Case {
    const char* what;
    std::function<void(golden::Record&)> change;
    std::string first;  // the first difference reported
  };
  const Case cases[] = {
      {"nothing", [](golden::Record&) {}, ""},
      {"frame count", [](golden::Record& r) { r.scenes[1].frames = 4108; },
       "LensScene: frames 4108 != 4109 recorded"},
      {"picture", [](golden::Record& r) { r.frames[1].hash = 0x23; },
       "frame at 98.00 s in start-up (retrace 6860, planar 320x200) differs"},
      {"display mode", [](golden::Record& r) { r.frames[0].display = "planar 320x200"; },
       "frame at 30.00 s in LensScene (retrace 2100, planar 320x400) is planar 320x200"},
      {"audio from a second on",
       [](golden::Record& r) {
         r.scenes[2].audioHash = 1;
         r.audioSeconds[203] = 1;
       },
       "audio of FireScene differs from 203.00 s (5000000 sample frames, recorded 5000000)"},
      {"audio without a differing second", [](golden::Record& r) { r.scenes[2].audioFrames = 4999999; },
       "audio of FireScene differs from 150.75 s (4999999 sample frames, recorded 5000000)"},
      {"rows",
       [](golden::Record& r) {
         r.scenes[1].rows = 699;
         r.rowSeconds[47] = 0;
       },
       "row timeline of LensScene differs from 47.00 s (rows 699, recorded 700)"},
      // The earliest difference comes first, whatever kind it is.
      {"two differences",
       [](golden::Record& r) {
         r.frames[2].hash = 0;
         r.scenes[1].end = 99.6;
       },
       "LensScene: ends at 99.600000 s, recorded 99.500000"},
      {"display registers", [](golden::Record& r) { r.displays[1].registers[4] = 0x40; },
       "display from 1.14 s (retrace 80): crtc 09 40 (recorded 41)"},
      {"a display change of its own",
       [](golden::Record& r) {
         r.displays.insert(r.displays.begin() + 2, r.displays[1]);
         r.displays[2].retrace = 5000;
         r.displays[2].time = 71.428571;
         r.displays[2].registers[4] = 0xC0;
       },
       "display from 71.43 s (retrace 5000): crtc 09 c0 (recorded 41)"},
      {"a display change come late",
       [](golden::Record& r) {
         r.displays[2].retrace = 7001;
         r.displays[2].time = 100.014286;
       },
       "display from 100.00 s (retrace 7000): misc 63 (recorded 67), seq 01 01 (recorded 00), seq 04 06 "
       "(recorded 02), crtc 09 41 (recorded 4f), crtc 14 00 (recorded 1f), crtc 17 e3 (recorded a3), attr 10 "
       "41 "
       "(recorded 0c)"},
      {"a scene missing", [](golden::Record& r) { r.scenes.pop_back(); },
       "scene FireScene never started (recorded at 150.750000 s)"},
      {"another scene", [](golden::Record& r) { r.scenes[2].name = "DoorFireScene"; },
       "scene 2 is DoorFireScene, recorded FireScene"},
      {"a run that ends early",
       [](golden::Record& r) {
         r.end = 100;
         r.frames.pop_back();
       },
       "the run ends at 100.000000 s, recorded 260.500000"},
      {"the closing page", [](golden::Record& r) { r.closing = 0; }, "the picture left at the end differs"},
  };
  const golden::Record recorded = Small();
  for (const Case& c : cases) {
    golden::Record now = Small();
    c.change(now);
    const std::vector<std::string> d = golden::Differences(recorded, now);
    EXPECT_EQ(d.empty() ? "" : d.front(), c.first) << c.what << "\n" << golden::Report(d);
  }
  // A missing picture is named too, though the run's end is earlier.
  golden::Record early = Small();
  early.end = 100;
  early.frames.pop_back();
  const std::vector<std::string> d = golden::Differences(recorded, early);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1],
            "frame at 200.00 s in FireScene (retrace 14000, linear 320x200) was never shown: the run ended "
            "at 100.000000 "
            "s");
}

// A picture that differs is written beside the kept one, and the report ends
// with the command that shows the moment.
TEST(Golden, DifferingPictureIsWrittenBesideTheKeptOneWithTheCommandToSeeIt) {
  const std::filesystem::path dir = std::filesystem::path(KIV_GOLDEN_DIFFERENCES).parent_path() /
                                    "test-output" / ("golden-pictures-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto picture = [](uint8_t colour) {
    auto p = std::make_shared<pc::IndexedFrame>();
    p->width = 4;
    p->height = 2;
    p->pixels.assign(8, colour);
    p->palette[3 * colour + colour % 3] = 63;  // each colour its own component
    p->colours = 256;
    return p;
  };
  golden::Record recorded = Small();
  for (golden::FrameRecord& f : recorded.frames) f.picture = picture(1);
  std::string error;
  ASSERT_TRUE(golden::WritePictures(recorded, dir / "kept", error)) << error;
  golden::Record now = Small();
  for (golden::FrameRecord& f : now.frames) f.picture = picture(1);
  now.frames[1].hash = 0x23;
  now.frames[1].picture = picture(2);
  const std::string report = golden::ReportWithPictures(recorded, now, dir / "kept", dir / "out", "/data");
  EXPECT_NE(report.find("first difference: frame at 98.00 s in start-up"), std::string::npos) << report;
  EXPECT_NE(
      report.find("to see the moment: cd /data && ../kiv --clock 12:00:00 --start-at 96.00 --stop-at 99.00"),
      std::string::npos)
      << report;
  pc::Frame actual, expected;
  ASSERT_TRUE(output::ReadPng(dir / "out" / "6860-actual.png", actual)) << report;
  ASSERT_TRUE(output::ReadPng(dir / "out" / "6860-expected.png", expected)) << report;
  EXPECT_EQ(actual.width, 4);
  EXPECT_NE(actual.rgb, expected.rgb);
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "2100-actual.png")) << "only the differing picture";
  EXPECT_EQ(golden::ReportWithPictures(recorded, recorded, dir / "kept", dir / "out2", "/data"),
            "the run matches the record");
  EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
  std::filesystem::remove_all(dir);
}

TEST(Golden, RecordTextRoundTrips) {
  const golden::Record r = Small();
  golden::Record back;
  std::string error;
  ASSERT_TRUE(golden::Parse(golden::Format(r), back, error)) << error;
  EXPECT_TRUE(golden::Differences(r, back).empty()) << golden::Report(golden::Differences(r, back));
  EXPECT_EQ(golden::Format(back), golden::Format(r));
  const std::string head =
      "run end 1.0 retraces 70 exit 0 closing 0\nscene start-up 0 0 frames 0 rows 0 0 audio 0 0\n";
  EXPECT_TRUE(golden::Parse(head, back, error)) << error;
  for (const char* bad : {"run end x\n", "scene LensScene 1 2\n", "audio-seconds 5 0000\n",
                          "frame 1 2 s x y zz\n", "frame 1 2 x y 00\n", "rows 1\n"})
    EXPECT_FALSE(golden::Parse(head + bad, back, error)) << bad;
  EXPECT_FALSE(golden::Parse("", back, error));
}

}  // namespace
