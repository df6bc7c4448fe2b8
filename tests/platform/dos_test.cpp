// DOS services: files in the data directory only, memory pool, environment.
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

// Runs the DOS file, memory, environment and clock services against real directories on the host.
// The suite's set-up writes a few files, and Config points the fixture's machine at them. Tests
// that need other settings or files build their own machine, with DirWith preparing a fresh
// directory. The Dos calls take no machine argument; the tests expect the machine built last to
// answer.
class DosTest : public kivtest::MachineTest {
 protected:
  // One directory per process: ctest runs the tests of this suite side by side.
  static fs::path Dir() {
    return fs::path(KIV_BINARY_DIR) / "test-output" / ("dos-" + std::to_string(getpid()));
  }
  // The mixed-case name lets the tests ask in another case. The files in the subdirectory and in
  // the parent really exist, so a refusal to open them cannot be mere absence.
  static void SetUpTestSuite() {
    fs::create_directories(Dir() / "sub");
    std::ofstream(Dir() / "Hello.TXT") << "hello, world";
    std::ofstream(Dir() / "sub" / "inner.txt") << "inner";
    std::ofstream(Dir().parent_path() / "outside.txt") << "outside";
  }
  pc::MachineConfig Config() override {
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.dataDir = Dir();
    // Differs from the string the card settings would produce, so the environment test can tell
    // that the configured value is the one returned.
    c.environment = {{"ULTRASND", "240,3,3,11,5"}};
    return c;
  }
};

TEST_F(DosTest, OpensReadsSeeksAndClosesWithoutRegardToCase) {
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("hello.txt", dos::kOpenRead, h), dos::kOk);
  uint32_t size = 0;
  ASSERT_EQ(DosSeek(h, 0, dos::kSeekEnd, size), dos::kOk);
  EXPECT_EQ(size, 12u);
  uint32_t pos = 0;
  ASSERT_EQ(DosSeek(h, 7, dos::kSeekSet, pos), dos::kOk);
  char buf[16] = {};
  uint16_t got = 0;
  // Asks for 16 bytes at position 7 of 12: a read cut short by the end of the file still succeeds
  // and reports 5. The zeroed buffer ends the string.
  ASSERT_EQ(DosRead(h, buf, sizeof buf, got), dos::kOk);
  EXPECT_EQ(got, 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(DosClose(h), dos::kOk);
  EXPECT_EQ(DosClose(h), dos::kInvalidHandle);
  EXPECT_EQ(DosRead(h, buf, 1, got), dos::kInvalidHandle);
}

TEST_F(DosTest, BadNamesNeverOpenAnythingOutsideTheDirectory) {
  // A name with a slash, backslash or drive colon gives path not found, even where the file
  // exists, as with sub/inner.txt. The others, a bare \"..\" and the empty name included, give
  // file not found.
  struct Case {
    const char* name;
    uint8_t code;
  } cases[] = {
      {"missing.dat", dos::kFileNotFound},
      {"../outside.txt", dos::kPathNotFound},
      {"..\\outside.txt", dos::kPathNotFound},
      {"sub/inner.txt", dos::kPathNotFound},
      {"C:hello.txt", dos::kPathNotFound},
      {"..", dos::kFileNotFound},
      {"toolongname.txt", dos::kFileNotFound},
      {"hello.text", dos::kFileNotFound},
      {"sub", dos::kFileNotFound},  // a directory is no file
      {"", dos::kFileNotFound},
  };
  for (const Case& c : cases) {
    // Starts nonzero to show that a failed open sets the handle to 0.
    uint16_t h = 99;
    EXPECT_EQ(DosOpen(c.name, dos::kOpenRead, h), c.code) << c.name;
    EXPECT_EQ(h, 0) << c.name;
  }
  EXPECT_EQ(m().dos.openFiles(), 0);
}

TEST_F(DosTest, WritingIsRefusedAndHandlesRunOut) {
  uint16_t h;
  EXPECT_EQ(DosOpen("hello.txt", dos::kOpenWrite, h), dos::kAccessDenied);
  // DOS gives a program 20 handles, 5 of them taken by the standard devices, which leaves 15. The
  // refused open above must not have used one up, or the last of these would fail.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(DosOpen("hello.txt", dos::kOpenRead, h), dos::kOk);
  EXPECT_EQ(DosOpen("hello.txt", dos::kOpenRead, h), dos::kTooManyOpenFiles);
}

TEST_F(DosTest, FindFirstReportsSizeOrNoMoreFiles) {
  DosFindData found;
  ASSERT_EQ(DosFindFirst("HELLO.TXT", dos::kAttrArchive, found), dos::kOk);
  EXPECT_EQ(found.size, 12u);
  // The name comes back in upper case although the disk has Hello.TXT. A missing file is reported
  // here as no more files, where open says file not found.
  EXPECT_STREQ(found.name, "HELLO.TXT");
  EXPECT_EQ(DosFindFirst("kiv.dat", dos::kAttrArchive, found), dos::kNoMoreFiles);
  EXPECT_EQ(DosFindFirst("*.TXT", dos::kAttrArchive, found), dos::kOk);
  EXPECT_EQ(DosFindFirst("../outside.txt", dos::kAttrArchive, found), dos::kPathNotFound);
}

// A directory of its own under the suite's, holding `files` (name -> content).
fs::path DirWith(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  // Spells out the suite's path again because DosTest::Dir is protected and out of reach here.
  fs::path dir =
      fs::path(KIV_BINARY_DIR) / "test-output" / ("dos-" + std::to_string(getpid())) / "dirs" / name;
  // Clears what an earlier run left, so that the directory holds just the files listed.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [file, content] : files) std::ofstream(dir / file, std::ios::binary) << content;
  return dir;
}

// The size and position of a file past 4 GiB are not taken modulo 2^32: the
// whole value in 64 bits, the 32-bit forms held at 4 GiB - 1.
TEST(DosFiles, SizesPast4GiBDoNotWrap) {
  fs::path dir = DirWith("big", {{"BIG.DAT", "hello, world"}});
  // Modulo 2^32 this is 12, the length of the text itself, so a wrapped size would look plausible.
  const uint64_t size = (uint64_t(1) << 32) + 12;
  fs::resize_file(dir / "BIG.DAT", size);  // sparse
  pc::MachineConfig c = kivtest::DefaultConfig();
  c.dataDir = dir;
  pc::Machine m(c);
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("big.dat", dos::kOpenRead, h), dos::kOk);
  uint64_t wide = 0;
  // The type of the last argument picks the 64-bit or the 32-bit form.
  ASSERT_EQ(DosSeek(h, 0, dos::kSeekEnd, wide), dos::kOk);
  EXPECT_EQ(wide, size);
  uint32_t narrow = 0;
  // The true position is 2^32 + 10; wrapped it would read 10, held it is 4 GiB - 1.
  ASSERT_EQ(DosSeek(h, -2, dos::kSeekEnd, narrow), dos::kOk);
  EXPECT_EQ(narrow, UINT32_MAX);
  // An absolute seek must work from a position the 32-bit form could not express. The read then
  // finds the text, which growing the file left at its start.
  ASSERT_EQ(DosSeek(h, 7, dos::kSeekSet, narrow), dos::kOk);
  char buf[6] = {};
  uint16_t got = 0;
  ASSERT_EQ(DosRead(h, buf, 5, got), dos::kOk);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(DosClose(h), dos::kOk);
  DosFindData found;
  ASSERT_EQ(DosFindFirst("BIG.DAT", dos::kAttrArchive, found), dos::kOk);
  EXPECT_EQ(found.size, UINT32_MAX);
}

// Names that differ only in case: the spelling asked for opens when it
// exists, otherwise the first spelling in byte order (upper case before lower
// case); find-first reports the same file. Directory order never decides.
TEST(DosFiles, ExactSpellingFirstThenTheFirstInByteOrder) {
  struct Case {
    std::vector<std::string> files;
    const char* asked;
    const char* opened;
  } cases[] = {
      {{"kiv.dat", "KIV.DAT"}, "kiv.dat", "kiv.dat"},
      {{"kiv.dat", "KIV.DAT"}, "KIV.DAT", "KIV.DAT"},
      {{"KIV.DAT", "kiv.dat"}, "kiv.dat", "kiv.dat"},
      {{"kiv.dat", "KIV.DAT"}, "Kiv.Dat", "KIV.DAT"},
      {{"kiv.dat", "Kiv.dat", "kIV.dat"}, "KIV.DAT", "Kiv.dat"},
      {{"kiv.dat"}, "KIV.DAT", "kiv.dat"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " among " << testing::PrintToString(c.files));
    // Each file holds its own name, padded to a length of its own.
    std::vector<std::pair<std::string, std::string>> files;
    // The i-th file gets i extra dots: \"kiv.dat\" is 7 bytes, \"KIV.DAT.\" 8. The size find-first
    // reports thus tells which file it met, though the name it gives is the same for them all.
    for (size_t i = 0; i < c.files.size(); ++i)
      files.push_back({c.files[i], c.files[i] + std::string(i, '.')});
    pc::MachineConfig config = kivtest::DefaultConfig();
    config.dataDir = DirWith("case" + std::to_string(n++), files);
    pc::Machine m(config);
    uint16_t h = 0;
    ASSERT_EQ(DosOpen(c.asked, dos::kOpenRead, h), dos::kOk);
    char buf[32] = {};
    uint16_t got = 0;
    ASSERT_EQ(DosRead(h, buf, sizeof buf - 1, got), dos::kOk);
    DosClose(h);
    const std::string content(buf, got);
    // Searching from index 4 skips the dot inside the name at index 3 and finds the padding.
    // Without padding the whole content is the name.
    EXPECT_EQ(content.substr(0, content.find('.', 4)), c.opened);
    DosFindData found;
    ASSERT_EQ(DosFindFirst(c.asked, dos::kAttrArchive, found), dos::kOk);
    EXPECT_EQ(found.size, content.size()) << "find-first and open name the same file";
    EXPECT_STREQ(found.name, "KIV.DAT");
  }
}

TEST_F(DosTest, MemoryComesInParagraphsUntilThePoolRunsOut) {
  uint32_t total = m().dos.freeParagraphs();
  uint16_t a, b, c;
  ASSERT_EQ(DosAllocate(0x1000, a), dos::kOk);
  ASSERT_EQ(DosAllocate(0x1000, b), dos::kOk);
  // The blocks lie back to back: 0x1000 paragraphs of 16 bytes are 64 KB, with no gap for a
  // header.
  EXPECT_EQ(b, a + 0x1000);
  // Asks for as much as was free at the start, which cannot fit while a and b are held.
  EXPECT_EQ(DosAllocate(uint16_t(total), c), dos::kInsufficientMemory);
  // Writing through the pointer and reading by segment must reach the same byte.
  MemPtr(a)[0] = 0x55;
  EXPECT_EQ(Peek8(a, 0), 0x55);
  EXPECT_EQ(DosRelease(a), dos::kOk);
  EXPECT_EQ(DosRelease(a), dos::kInvalidBlock);
  EXPECT_EQ(DosRelease(b), dos::kOk);
  EXPECT_EQ(m().dos.freeParagraphs(), total);
  // Equal to the total only if the released neighbours have merged into one block again.
  EXPECT_EQ(m().dos.largestFreeBlock(), total);
}

TEST_F(DosTest, EnvironmentAndTimeOfDay) {
  EXPECT_EQ(DosGetEnv("ULTRASND"), "240,3,3,11,5");
  EXPECT_EQ(DosGetEnv("ultrasnd"), "240,3,3,11,5");
  EXPECT_EQ(DosGetEnv("PATH"), "");
  uint8_t h, mi, s, cs;
  DosGetTime(h, mi, s, cs);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(mi, 0);
}

TEST(DosDefaults, CardSettingsMakeTheUltrasndVariable) {
  pc::MachineConfig c = kivtest::DefaultConfig();
  // The port appears in the variable as hexadecimal digits without a prefix.
  c.gus.basePort = 0x260;
  pc::Machine m(c);
  EXPECT_EQ(DosGetEnv("ULTRASND"), "260,1,1,7,7");
  // Without a card the variable is not set, and an unset name reads as an empty string.
  c.gus.present = false;
  pc::Machine none(c);
  EXPECT_EQ(DosGetEnv("ULTRASND"), "");
}

TEST(DosDefaults, ExpandedMemoryManagerIsVisibleOnlyWhenLoaded) {
  // The usual way for a program to detect the manager: take the segment of the interrupt 67h
  // vector and read the eight-character device name at offset 10 of the driver's header. The
  // vector's own offset plays no part.
  auto signature = [] {
    uint16_t seg = FarSeg(DosGetVector(0x67));
    std::string s;
    for (int i = 10; i < 18; ++i) s.push_back(char(Peek8(seg, uint16_t(i))));
    return s;
  };
  pc::MachineConfig c = kivtest::DefaultConfig();
  {
    // The inner scope ends this machine before the one with the manager is built.
    pc::Machine m(c);
    EXPECT_NE(signature(), "EMMXXXX0");
  }
  c.emmInstalled = true;
  pc::Machine m(c);
  EXPECT_EQ(signature(), "EMMXXXX0");
}

}  // namespace
