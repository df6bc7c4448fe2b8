// The values the kiv command line takes: times, times of day, screenshot
// names and picture sizes.
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseTime, TakesSecondsMinutesAndHoursWithFieldsInRange) {
  // Fields weigh 1, 60 and 3600 from the right: 2:05 is 2 * 60 + 5 = 125. One day is the upper
  // limit and still accepted, both as 86400 and as 24:00:00.
  const std::pair<const char*, double> good[] = {{"0", 0},
                                                 {"90.5", 90.5},
                                                 {"2:05", 125},
                                                 {"1:30:00", 5400},
                                                 {"1:30.25", 90.25},
                                                 {"01:02:03.5", 3723.5},
                                                 {"24:00:00", 86400},
                                                 {"86400", 86400},
                                                 {"0:59", 59},
                                                 {"59:59", 3599},
                                                 {"000000090", 90},
                                                 {"3.14159265358979", 3.14159265358979}};
  for (auto [text, seconds] : good) {
    double t = -1;
    EXPECT_TRUE(frontend::ParseTime(text, t)) << text;
    EXPECT_DOUBLE_EQ(t, seconds) << text;
  }
  // Out of range, other notations, or not a time at all.
  const char* bad[] = {"inf",     "nan",      "1e30",    "1e2",   "99999999999999999999",
                       "0x10",    "99:99:99", "1:60",    "60:00", "24:00:01",
                       "86400.5", "-1",       "+5",      " 5",    "5 ",
                       "",        "1::2",     "1:2:3:4", ".5",    "5.",
                       "1:2.5:3", "123:00",   "1:2:345", "1,5",   "5s",
                       ":30"};
  // A lone seconds field may go past 59, as 90.5 does above, but beside other fields 60 is too
  // much: 1:60 and 60:00 are both refused.
  for (const char* text : bad) {
    double t = -1;
    EXPECT_FALSE(frontend::ParseTime(text, t)) << text;
    // A refused text must leave the caller's value as it was.
    EXPECT_EQ(t, -1) << text;
  }
}

// Two fields mean hours and minutes here, where ParseTime reads minutes and seconds: 23:59 is
// 86340 rather than 1439. Unlike there, 24:00:00 is refused.
TEST(ParseClock, TakesATimeOfDay) {
  const std::pair<const char*, uint32_t> good[] = {{"00:00:00", 0},
                                                   {"12:59:59", 12 * 3600 + 59 * 60 + 59},
                                                   {"23:59", 23 * 3600 + 59 * 60},
                                                   {"7:05:09", 25509}};
  for (auto [text, seconds] : good) {
    // Starting from 1 shows that midnight's 0 was really written.
    uint32_t t = 1;
    EXPECT_TRUE(frontend::ParseClock(text, t)) << text;
    EXPECT_EQ(t, seconds) << text;
  }
  for (const char* text :
       {"12:60:00", "24:00:00", "12:00:60", "12:00:00.5", "7", "99:99:99", "-1:00", "12:00:"}) {
    uint32_t t = 1;
    EXPECT_FALSE(frontend::ParseClock(text, t)) << text;
  }
}

// The time takes as many leading fields as it can while leaving a name: 1:30:45 is 90 s and the
// file 45, not 5445 s without a file. Later colons belong to the name, as in 5:pipe:1.
TEST(ParseScreenshot, TheFileIsEverythingAfterTheTime) {
  struct Case {
    const char* text;
    double seconds;
    const char* file;
  } good[] = {
      {"39.1:logo.png", 39.1, "logo.png"}, {"1:30:a.png", 90, "a.png"}, {"5:pipe:1", 5, "pipe:1"},
      {"2:05:-a.png", 125, "-a.png"},      {"1:30:45", 90, "45"},       {"0:dir/b:c.png", 0, "dir/b:c.png"}};
  for (const Case& c : good) {
    frontend::Screenshot s;
    ASSERT_TRUE(frontend::ParseScreenshot(c.text, s)) << c.text;
    EXPECT_DOUBLE_EQ(s.seconds, c.seconds) << c.text;
    EXPECT_EQ(s.file, c.file) << c.text;
  }
  for (const char* text : {"10:", "a.png", ":a.png", "1e3:a.png", "x:a.png", ""}) {
    frontend::Screenshot s;
    EXPECT_FALSE(frontend::ParseScreenshot(text, s)) << text;
  }
}

// A side of 16 or 4096 is accepted, 15 or 4097 refused. The word native gives 0 by 0, yet 0x0
// written out is refused. Case matters, so Native and 640X480 fail.
TEST(ParseFrameSize, TakesWidthByHeightOrNative) {
  const std::tuple<const char*, int, int> good[] = {
      {"640x480", 640, 480}, {"native", 0, 0}, {"16x16", 16, 16}, {"4096x3072", 4096, 3072}};
  for (auto [text, w, h] : good) {
    // No case expects -1, so a side the parser did not write shows up below.
    int width = -1, height = -1;
    EXPECT_TRUE(frontend::ParseFrameSize(text, width, height)) << text;
    EXPECT_EQ(width, w) << text;
    EXPECT_EQ(height, h) << text;
  }
  for (const char* text : {"15x480", "640x4097", "0x0", "640", "640X480", "+640x480", "640x-480", "x480",
                           "640x", "640x480x3", " 640x480", "Native"}) {
    int width = -1, height = -1;
    EXPECT_FALSE(frontend::ParseFrameSize(text, width, height)) << text;
  }
}

// The video's presets and sizes (even sides only), and the clip's span and
// file.
TEST(ParseOptions, VideoSizesRatesAndClips) {
  auto parse = [](std::vector<const char*> args, frontend::Options& o, std::string& error) {
    std::vector<char*> argv = {const_cast<char*>("kiv")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return frontend::ParseOptions(int(argv.size()), argv.data(), o, error);
  };
  for (auto [text, w, h] :
       {std::tuple{"sd", 640, 480}, {"hd", 1440, 1080}, {"4k", 2880, 2160}, {"1920x1080", 1920, 1080}}) {
    frontend::Options o;
    std::string error;
    EXPECT_TRUE(parse({"--video", text}, o, error)) << error;
    EXPECT_EQ(o.videoWidth, w) << text;
    EXPECT_EQ(o.videoHeight, h) << text;
  }
  frontend::Options o;
  std::string error;
  EXPECT_EQ(o.videoWidth, 1440);  // hd by default
  EXPECT_TRUE(parse({"--clip", "1:00-1:05", "a.gif", "--fps", "60"}, o, error)) << error;
  EXPECT_EQ(o.clip.start, 60);
  EXPECT_EQ(o.clip.end, 65);
  EXPECT_EQ(o.clip.file, "a.gif");
  EXPECT_EQ(o.fps, 60);
  const std::pair<std::vector<const char*>, const char*> bad[] = {
      {{"--video", "641x480"}, "bad value for --video: '641x480' (sd, hd, 4k or WxH with even sides"},
      {{"--video", "native"}, "bad value for --video: 'native'"},
      {{"--video", "HD"}, "bad value for --video: 'HD'"},
      {{"--fps", "71"}, "bad value for --fps: '71' (a whole number from 1 to 70)"},
      {{"--fps", "0"}, "bad value for --fps: '0'"},
      {{"--clip", "5-3", "a.gif"}, "bad value for --clip: '5-3' (START-END"},
      {{"--clip", "5", "a.gif"}, "bad value for --clip: '5' (START-END"},
      {{"--clip", "1-2", "a.jpg"},
       "bad value for --clip: 'a.jpg' (a file name ending in .gif, .webp or .apng)"},
      {{"--clip", "1-2"}, "option --clip needs a file after its span"},
      {{"--clip", "1-2", "a.gif", "--clip", "3-4", "b.gif"}, "option --clip given twice"}};
  for (const auto& [args, message] : bad) {
    frontend::Options b;
    EXPECT_FALSE(parse(args, b, error)) << message;
    EXPECT_EQ(error.substr(0, std::string(message).size()), message);
  }
}

// Command lines refused with one line: an option with one value given twice
// (the second would silently win), and empty file names (taken for none).
TEST(ParseOptions, RefusesRepeatedValuesAndEmptyNames) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--wav", "a.wav", "--wav", "b.wav"}, "option --wav given twice"},
      {{"--stop-at", "5", "--headless", "--stop-at", "9"}, "option --stop-at given twice"},
      {{"--record", "a.mp4", "--record", "a.mp4"}, "option --record given twice"},
      {{"--wav", ""}, "bad value for --wav: '' (a file name)"},
      {{"--trace", ""}, "bad value for --trace: '' (a file name)"},
      {{"--record", ""}, "bad value for --record: '' (a file name)"},
      {{"--frames", ""}, "bad value for --frames: '' (a directory)"}};
  for (const auto& [args, message] : cases) {
    std::vector<char*> argv = {const_cast<char*>("kiv")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    frontend::Options o;
    std::string error;
    EXPECT_FALSE(frontend::ParseOptions(int(argv.size()), argv.data(), o, error)) << message;
    EXPECT_EQ(error, message);
  }
  // Screenshots and keys add up.
  const char* args[] = {"kiv",    "--screenshot", "1:a.png", "--screenshot", "2:b.png",
                        "--keys", "1:A",          "--keys",  "2:B"};
  frontend::Options o;
  std::string error;
  EXPECT_TRUE(frontend::ParseOptions(9, const_cast<char**>(args), o, error)) << error;
  EXPECT_EQ(o.screenshots.size(), 2u);
  EXPECT_EQ(o.keys.size(), 2u);
}

}  // namespace
