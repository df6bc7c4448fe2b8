#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "frontend/cp437.h"
#include "platform/bios.h"
#include "scenes/crew.h"
#include "support/test_machine.h"
#include "vga/display.h"

namespace {

// The page as the screen shows it; the frame is code page 437 C9h/CDh/BBh...
const std::array<std::string, 18> kPage = {
    "                     ╔═════════════════════════════════╗",
    "                     ║  »     A T O M S T R O M     «  ║",
    "╔════════════════════╩═════════════════════════════════╩════════════════════╗",
    "║                        Power from the split atom !                        ║",
    "╟──────────────────────────────────────┬────────────────────────────────────╢",
    "║ Contact address Kilowatt             │ Crew: - Neutron   -> main code     ║",
    "║ ~~~~~~~~~~~~~~~ c/o ATOMSTROM crew   │ ~~~~~ - Gammaray  -> 3D engine     ║",
    "║                 Am Kuehlturm 4       │       - Plutonix  -> sound system  ║",
    "║                 00235 Reaktorstadt   │       - Isotop    -> music         ║",
    "║                 Germany              │       - Kernspalt -> music         ║",
    "║                                      │       - Zerfall   -> graphics      ║",
    "║                                      │       - Brennstab -> graphics      ║",
    "║                                      │       - Moderator -> effects       ║",
    "║                                      │       - Kilowatt  -> story         ║",
    "║                                      │       - Strahlung -> moral support ║",
    "╚══════════════════════════════════════╧════════════════════════════════════╝",
    "",
    "  For more productions send two disks to the address above",
};
// Byte counts of the code page 437 rows. They can't be taken from kPage, where each frame
// character is three bytes long in UTF-8.
constexpr std::array<size_t, 18> kWidths = {56, 56, 77, 77, 77, 77, 77, 77, 77,
                                            77, 77, 77, 77, 77, 77, 77, 0,  58};

// The console output split at CR LF.
std::vector<std::string> ConsoleRows(const std::string& log) {
  // "a\r\n\r\n" gives {"a", ""}: an empty row counts. Text after the last CR LF is not returned,
  // only reported by the EXPECT below.
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    rows.push_back(log.substr(start, end - start));
  EXPECT_EQ(start, log.size()) << "output after the last line end";
  return rows;
}

using ClosingTest = kivtest::MachineTest;

TEST_F(ClosingTest, WritesTheEighteenRowsInCodePage437) {
  ShowClosingScreen();
  const std::vector<std::string> rows = ConsoleRows(m().bios.consoleLog());
  // Stops here on a wrong count, since the loop indexes kWidths and kPage by row.
  ASSERT_EQ(rows.size(), 18u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), kWidths[i]) << "row " << i + 1;
    EXPECT_EQ(frontend::Cp437ToUtf8(rows[i]), kPage[i]) << "row " << i + 1;
  }
  // The big box meets the small one's sides at columns 22 and 56.
  EXPECT_EQ(uint8_t(rows[2][21]), 0xCA);
  // Plain char may be signed; without the cast CAh could read as -54 and never match.
  EXPECT_EQ(uint8_t(rows[2][55]), 0xCA);
  EXPECT_EQ(uint8_t(rows[0][21]), 0xC9);
  EXPECT_EQ(uint8_t(rows[0][55]), 0xBB);
}

TEST_F(ClosingTest, LeavesTheTextScreenWithTheCursorBelowThePage) {
  ShowClosingScreen();
  EXPECT_EQ(m().bios.videoMode(), 0x03);
  const std::vector<std::string> rows = ConsoleRows(m().bios.consoleLog());
  const std::vector<std::string> screen = m().bios.TextRows();
  ASSERT_EQ(screen.size(), 25u);
  for (size_t i = 0; i < 25; ++i) {
    std::string expected = i < rows.size() ? rows[i] : "";
    // Pads to the full 80 columns, so leftovers to the right of a row or in rows 19 to 25 fail
    // too.
    expected.resize(80, ' ');
    EXPECT_EQ(screen[i], expected) << "row " << i + 1;
  }
  EXPECT_EQ(m().bios.cursorRow(), 18);  // the start of row 19
  EXPECT_EQ(m().bios.cursorCol(), 0);

  std::string utf8;
  for (const std::string& row : kPage) utf8 += row + "\n";
  EXPECT_EQ(frontend::TextScreenUtf8(m()), utf8);
}

TEST(ClosingPageTest, IdenticalWhateverRanBefore) {
  std::vector<std::string> fresh;
  {
    pc::Machine m(kivtest::DefaultConfig());
    ShowClosingScreen();
    fresh = m.bios.TextRows();
  }
  pc::Machine m(kivtest::DefaultConfig());
  SetLinearMode();
  // The last offset written is 63994; the next, 64001, ends the loop well before uint16_t would
  // wrap.
  for (uint16_t i = 0; i < 64000; i += 7) Poke8(kVideoSegment, i, uint8_t(i));
  DosWrite("left over\r\n");
  ShowClosingScreen();
  EXPECT_EQ(m.bios.TextRows(), fresh);
  EXPECT_EQ(m.bios.cursorRow(), 18);
  EXPECT_EQ(m.bios.cursorCol(), 0);
}

// The right column has 36 cells: 9 for " Crew: - ", 10 for the name, 3 for "-> " and 14 for the
// role.
TEST(ClosingPageTest, CrewFitsTheRightColumn) {
  for (const CrewMember& c : Crew) {
    EXPECT_LE(c.name.size(), 10u) << c.name;
    EXPECT_LE(c.role.size(), 14u) << c.role;
  }
}

}  // namespace
