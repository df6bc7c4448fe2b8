// Code page 437 text and the text screen as UTF-8 for the terminal.
#include "frontend/cp437.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace {

TEST(Cp437Test, ConvertsToUtf8) {
  EXPECT_EQ(frontend::Cp437ToUtf8("\xC9\xCD\xBB\r\n"), "╔═╗\r\n");
  EXPECT_EQ(frontend::Cp437ToUtf8("\x81\xE1\x7F\xFF\xB0"), "üß⌂\u00A0░");
  EXPECT_EQ(frontend::Cp437ToUtf8("plain ASCII ~"), "plain ASCII ~");
}

TEST(Cp437Test, TextScreenShowsCellGlyphsAndStopsAtTheLastUsedRow) {
  pc::Machine m(kivtest::DefaultConfig());
  BiosSetMode(0x03);
  Poke8(0xB800, 0, 0x01);  // row 1: a face, then "A"
  Poke8(0xB800, 2, 'A');
  Poke8(0xB800, 2 * 160 + 4, 0xDB);  // row 3, column 3: a full block
  EXPECT_EQ(frontend::TextScreenUtf8(m), "\u263AA\n\n  \u2588\n");
}

TEST(Cp437Test, ConsoleTextHasALineForEachLineWritten) {
  const struct {
    const char* console;
    const char* terminal;
  } cases[] = {
      {"\xC9\xCD\xBB\r\n\xBA \xBA\r\n", "╔═╗\n║ ║\n"},
      {"no line end", "no line end"},
      {"a\rb\n\r\n", "a\rb\n\n"},  // a lone CR or LF stays what it is
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(frontend::ConsoleTextUtf8(c.console), c.terminal) << c.console;
  // Longer than the screen's 80 columns: still one line.
  const std::string line(85, 'x');
  EXPECT_EQ(frontend::ConsoleTextUtf8(line + "\r\n"), line + "\n");
}

}  // namespace
