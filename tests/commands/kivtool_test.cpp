// kivtool's own command line: help, version, the ways to write a member
// offset, bad options and values, outputs it cannot write, files that are
// not modules, and the 3D pictures' angles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sound/sound_fixture.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

std::string Kivtool() { return (fs::path(KIV_BINARY_DIR) / "kivtool").string(); }

TEST(Kivtool, HelpAndVersionExitWith0) {
  for (const char* args : {"--help", "-h", "--version"}) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " " + args, false);
    EXPECT_EQ(r.code, 0) << args;
    EXPECT_NE(r.out, "") << args << ": nothing on stdout";
  }
  EXPECT_NE(kivtest::Shell(Kivtool() + " --help", false).out.find("kivtool pcx FILE"), std::string::npos);
  EXPECT_EQ(kivtest::Shell(Kivtool() + " --version", false).out.rfind("kivtool ", 0), 0u);
  for (const char* args : {"", "--bogus", "nosuch"}) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " " + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
  }
}

int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

const char* const kCommands[] = {"archive", "pcx",      "contact-sheet", "card-tone",
                                 "mod",     "render3d", "vga-demo"};

// Wherever --help or -h stands after a command, the command prints its help
// and does nothing else: no folder or file named after it.
TEST(Kivtool, EveryCommandTakesHelpAnywhere) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  for (const char* command : kCommands)
    for (const char* args : {"--help", "-h", "x --help", "out -h", "info --help", "x y --seconds 5 --help"}) {
      kivtest::ShellResult r =
          kivtest::Shell("cd " + dir.string() + " && " + Kivtool() + " " + command + " " + args, false);
      EXPECT_EQ(r.code, 0) << command << " " << args;
      EXPECT_EQ(r.out.rfind(std::string("usage: kivtool ") + command, 0), 0u)
          << command << " " << args << ": " << r.out;
    }
  EXPECT_TRUE(fs::is_empty(dir)) << "a command took its help option as a name";
}

// Bad options and values: one line naming what is wrong, exit code 2, nothing written.
TEST(Kivtool, BadOptionsAndValuesAreOneLineWithExitCode2) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  const std::string dat = (kivtest::DataDir() / "kiv.dat").string();
  const std::string faces = (kivtest::DataDir() / "faces.mod").string();
  const std::string out = (dir / "out").string();
  const struct {
    std::string args, named;
  } cases[] = {
      {"archive", "no FILE"},
      {"archive " + dat + " --bogus", "--bogus"},
      {"archive " + dat + " " + dat, "one FILE"},
      {"pcx " + dat + " --png " + out + ".png --png " + out + "2.png", "--png given twice"},
      {"pcx " + dat + " --member 1ED50", "--member needs"},
      {"pcx " + dat + " --member 2302B 1ED50 --png " + out + ".png", "END"},
      {"pcx " + dat, "--png"},
      {"pcx " + dat + " --png " + dat, "is the input"},
      {"contact-sheet " + dat, "FILE and OUT.png"},
      {"contact-sheet " + dat + " " + out + ".png -v", "-v"},
      {"card-tone " + out + ".wav", "--fc is required"},
      {"card-tone --fc 1024 --fc 1024 " + out + ".wav", "--fc given twice"},
      {"card-tone --fc 65536 " + out + ".wav", "--fc '65536'"},
      {"card-tone --fc 1e3 " + out + ".wav", "--fc '1e3'"},
      {"card-tone --fc 1024 --level 64 " + out + ".wav", "--level '64'"},
      {"card-tone --fc 1024 --seconds 3601 " + out + ".wav", "--seconds '3601'"},
      {"card-tone --fc 1024 --seconds inf " + out + ".wav", "--seconds 'inf'"},
      {"card-tone --fc 1024 " + out + ".wav " + out + "2.wav", "one OUT.wav"},
      {"mod", "info, timeline or render"},
      {"mod play " + faces, "unknown mod command play"},
      {"mod info " + faces + " --seconds 5", "--seconds"},
      {"mod info", "one FILE"},
      {"mod render " + faces, "FILE and OUT.wav"},
      {"mod timeline " + faces + " --seconds 1e9", "--seconds '1e9'"},
      {"mod timeline " + faces + " --seconds 24:00:01", "--seconds '24:00:01'"},
      {"mod timeline " + faces + " --seconds 86400.5", "--seconds '86400.5'"},
      {"mod timeline " + faces + " --seconds 0", "--seconds '0'"},
      {"mod timeline " + faces + " --seconds -5", "--seconds '-5'"},
      {"mod timeline " + faces + " --seconds nan", "--seconds 'nan'"},
      {"mod timeline " + faces + " --seconds 30s", "--seconds '30s'"},
      {"mod timeline " + faces + " --seconds 1:60", "--seconds '1:60'"},
      {"mod timeline " + faces + " --seconds 60:00", "--seconds '60:00'"},
      {"mod timeline " + faces + " --seconds 1:2:3:4", "--seconds '1:2:3:4'"},
      {"mod timeline " + faces + " --seconds 5 --seconds 6", "--seconds given twice"},
      {"mod timeline " + faces + " --seconds", "--seconds"},
      {"mod render " + faces + " " + out + ".wav --seconds 40000", "size limit"},
      {"mod render " + faces + " " + faces, "is the module itself"},
      {"render3d", "no OUTDIR"},
      {"render3d " + out + " 361", "ANGLE '361'"},
      {"render3d " + out + " 12.5", "ANGLE '12.5'"},
      {"render3d " + out + " x", "ANGLE 'x'"},
      {"render3d " + out + " 30 40", "40"},
      {"render3d " + out + " -1", "-1"},
      {"vga-demo", "no OUTDIR"},
      {"vga-demo " + out + " --fast", "--fast"},
  };
  for (const auto& c : cases) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " " + c.args);
    EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
    EXPECT_EQ(Lines(r.out), 1) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << ": " << r.out;
  }
  EXPECT_TRUE(fs::is_empty(dir)) << "a refused command wrote something";
}

// Outputs that cannot be written: one line naming the file, exit code 1.
TEST(Kivtool, OutputsThatCannotBeWrittenAreOneLineWithExitCode1) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  const std::string dat = (kivtest::DataDir() / "kiv.dat").string();
  const std::string notAFolder = (dir / "plain-file").string();
  soundtest::WriteFile(notAFolder, {1, 2, 3});
  const struct {
    std::string args, named;
  } cases[] = {
      {"render3d /dev/full", "/dev/full"},
      {"render3d " + notAFolder + "/pictures", notAFolder + "/pictures"},
      {"vga-demo /dev/full", "/dev/full"},
      {"vga-demo " + notAFolder, notAFolder},
      {"pcx " + dat + " --member 1ED50 2302B --png /dev/full", "/dev/full"},
      {"pcx " + dat + " --member 1ED50 2302B --png " + notAFolder + "/logo.png", notAFolder + "/logo.png"},
      {"contact-sheet " + dat + " /dev/full", "/dev/full"},
      {"card-tone --fc 1024 /dev/full", "/dev/full"},
      {"card-tone --fc 1024 " + notAFolder + "/tone.wav", notAFolder + "/tone.wav"},
      {"card-tone --fc 1024 /dev/stdout", "/dev/stdout"},
      {"archive " + (dir / "missing.dat").string(), "missing.dat"},
  };
  // (The commands' output is a pipe here, and so is their /dev/stdout.)
  for (const auto& c : cases) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " " + c.args);
    EXPECT_EQ(r.code, 1) << c.args << ": " << r.out;
    EXPECT_EQ(r.out.rfind("kivtool ", 0), 0u) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << c.args << ": " << r.out;
    EXPECT_EQ(Lines(r.out), 1) << c.args << ": " << r.out;
  }
}

// A file without a module signature is read as a 15-sample module only when
// it looks like one; kiv.dat, a text and damaged 15-sample modules are not
// modules (one line, exit 1), a sound 15-sample module is.
TEST(Kivtool, AFileThatIsNotAModuleIsNamedAsSuch) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  auto oldModule = [] {
    soundtest::ModBuilder mod("");
    mod.Orders({0, 1}).SimpleSample(1, 512, 64, 0, 512).SimpleSample(15, 200, 40);
    for (int row = 0; row < 64; row += 4) {
      mod.Cell(0, row, row / 4 % 4, 1, 428);
      mod.Cell(1, row, 3 - row / 4 % 4, 15, 113 + row, 0xC, 32);
    }
    return mod;
  };
  soundtest::WriteFile(dir / "OLD.MOD", oldModule().Bytes());
  kivtest::ShellResult r = kivtest::Shell(Kivtool() + " mod info " + (dir / "OLD.MOD").string());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("(none: 15 samples)"), std::string::npos) << r.out;
  r = kivtest::Shell(Kivtool() + " mod timeline " + (dir / "OLD.MOD").string() + " --seconds 0:05");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("0 0 0.0", 0), 0u) << r.out;
  EXPECT_NEAR(Lines(r.out), 5 / 0.12, 1.5) << r.out;  // speed 6 at 50 ticks a second

  const std::vector<uint8_t> good = oldModule().Bytes();
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  auto damaged = [&](const std::string& name, size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    bad.push_back({name, b});
  };
  damaged("volume 65", 20 + 25, 65);
  damaged("finetune 16", 20 + 30 * 14 + 24, 16);
  damaged("song of 0 orders", 470, 0);
  damaged("song of 129 orders", 470, 129);
  damaged("order naming pattern 128", 472 + 100, 128);
  damaged("a cell naming sample 16", 600 + 4 * 5, 0x10);
  damaged("a cell holding period 50", 600 + 4 * 7 + 1, 50);
  damaged("a cell holding period 3000", 600 + 4 * 9, 0x0B);
  bad.push_back({"patterns cut short", std::vector<uint8_t>(good.begin(), good.begin() + 600 + 1500)});
  bad.push_back({"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 599)});
  std::string text;
  while (text.size() < 200000) text += "This is a text file and not a module at all. ";
  bad.push_back({"a text", std::vector<uint8_t>(text.begin(), text.end())});
  for (auto& [name, bytes] : bad) {
    soundtest::WriteFile(dir / "BAD.MOD", bytes);
    for (const std::string sub : {"info", "timeline", "render"}) {
      r = kivtest::Shell(Kivtool() + " mod " + sub + " " + (dir / "BAD.MOD").string() +
                         (sub == "render" ? " " + (dir / "bad.wav").string() : ""));
      EXPECT_EQ(r.code, 1) << name << ", " << sub << ": " << r.out;
      EXPECT_EQ(Lines(r.out), 1) << name << ", " << sub << ": " << r.out;
      EXPECT_NE(r.out.find("BAD.MOD is not a module: "), std::string::npos)
          << name << ", " << sub << ": " << r.out;
    }
  }
  r = kivtest::Shell(Kivtool() + " mod info " + (kivtest::DataDir() / "kiv.dat").string());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("kiv.dat is not a module: "), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "bad.wav"));
}

// The engine takes turns of 0..360 only. Whatever ANGLE is asked for, the
// angles render3d turns the objects to stay in that range (the twin cubes'
// second copy turns against the first: 124 - ANGLE at ANGLE 200 is 284), and
// a full turn draws what no turn draws.
TEST(Kivtool, Render3dKeepsEveryAngleTheEngineIsGivenInATurn) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  for (const char* angle : {"0", "1", "124", "125", "200", "343", "344", "359", "360"}) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " render3d " + (dir / angle).string() + " " + angle);
    ASSERT_EQ(r.code, 0) << angle << ": " << r.out;
    EXPECT_EQ(Lines(r.out), 7) << angle << ": " << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("object angles ");
      ASSERT_NE(at, std::string::npos) << line;
      std::string numbers = line.substr(at + 14);
      std::replace(numbers.begin(), numbers.end(), ',', ' ');
      std::istringstream in(numbers);
      int count = 0;
      for (std::string word; in >> word;) {
        if (word == "then") continue;
        const int a = std::stoi(word);
        EXPECT_TRUE(a >= 0 && a <= 360) << angle << ": " << line;
        ++count;
      }
      EXPECT_EQ(count, line.find("mode9") != std::string::npos ? 6 : 3) << line;
    }
    if (std::string(angle) == "200") {
      EXPECT_NE(r.out.find("mode9-twin-cubes.png, object angles 200 200 200, then 217 284 224"),
                std::string::npos)
          << r.out;
    }
  }
  const std::string none = kivtest::Slurp(dir / "0" / "mode9-twin-cubes.png");
  ASSERT_FALSE(none.empty());
  EXPECT_EQ(kivtest::Slurp(dir / "360" / "mode9-twin-cubes.png"), none);
}

// The logo member, named the three ways an offset is written; bad offsets
// are named in one line with exit code 2.
TEST(Kivtool, MemberOffsetsAreHexadecimalWithOrWithoutTheirMarks) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  const std::string dat = (kivtest::DataDir() / "kiv.dat").string();
  // The PNG from the first spelling. The later ones must equal it byte for byte, so a spelling
  // read as another offset fails even if it yields a picture.
  std::string first;
  for (const char* start : {"1ED50", "1ED50h", "0x1ED50", "1ed50", "0X1ED50", "1ED50H"}) {
    const fs::path png = dir / (std::string(start) + ".png");
    kivtest::ShellResult r =
        kivtest::Shell(Kivtool() + " pcx " + dat + " --member " + start + " 2302B --png " + png.string());
    EXPECT_EQ(r.code, 0) << start << ": " << r.out;
    const std::string bytes = kivtest::Slurp(png);
    EXPECT_FALSE(bytes.empty()) << start;
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << start;
  }
  // In turn: a sign, a doubled suffix, a prefix and a suffix without digits, nine digits (more
  // than 32 bits hold), a plus sign, a letter that is not hexadecimal, and a sign hidden behind
  // the prefix.
  for (const char* start : {"-1", "1ED50hh", "0x", "h", "123456789", "+1ED50", "1ED5G", "0x-1"}) {
    kivtest::ShellResult r = kivtest::Shell(Kivtool() + " pcx " + dat + " --member '" + start +
                                            "' 2302B --png " + (dir / "bad.png").string());
    EXPECT_EQ(r.code, 2) << start;
    // One newline means one line of output, so no usage text follows the message.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << start << ": " << r.out;
    EXPECT_NE(r.out.find(std::string("bad member offset '") + start + "'"), std::string::npos) << r.out;
  }
}

}  // namespace
