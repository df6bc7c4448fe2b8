// kivtool's own command line: help, version and the ways to write a member offset.
#include <gtest/gtest.h>

#include <filesystem>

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
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the program's name.
  EXPECT_EQ(kivtest::Shell(Kivtool() + " --version", false).out.rfind("kivtool ", 0), 0u);
  // No command, an unknown option and an unknown command all count as usage errors with code 2.
  for (const char* args : {"", "--bogus", "nosuch"})
    EXPECT_EQ(kivtest::Shell(Kivtool() + " " + args).code, 2) << args;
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
