// The closing page: music off, back to text mode, the framed credits page in
// code page 437, then the card is reset.
#include <array>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "platform/pc.h"
#include "scenes/crew.h"
#include "sound/demo_sound.h"
#include "vga/display.h"

namespace {

// Code page 437 frame characters.
constexpr char kDoubleTopLeft = char(0xC9);
constexpr char kDoubleTopRight = char(0xBB);
constexpr char kDoubleBottomLeft = char(0xC8);
constexpr char kDoubleBottomRight = char(0xBC);
constexpr char kDoubleHorizontal = char(0xCD);
constexpr char kDoubleVertical = char(0xBA);
constexpr char kDoubleTeeUp = char(0xCA);
constexpr char kDoubleVerticalSingleRight = char(0xC7);
constexpr char kDoubleVerticalSingleLeft = char(0xB6);
constexpr char kSingleHorizontal = char(0xC4);
constexpr char kSingleTeeDown = char(0xC2);
constexpr char kSingleVertical = char(0xB3);
constexpr char kDoubleHorizontalSingleUp = char(0xCF);
constexpr char kRightQuote = char(0xAF);
constexpr char kLeftQuote = char(0xAE);

// Equals the big box's left corner plus kBigBoxSide (1 + 20), so the small box's sides stand
// exactly on the two tees of the row below.
constexpr size_t kSmallBoxIndent = 21;
// Must equal what row 1 puts between its bars: 2 + 1 + 2 + 23 + 2 + 1 + 2 = 33.
constexpr size_t kSmallBoxInner = 33;
constexpr size_t kNameField = 23;
constexpr size_t kBigBoxSide = 20;
// The big box is 77 columns wide in every row: 1 + 75 + 1 here, 1 + 38 + 1 + 36 + 1 for the cells
// and 1 + 20 + 1 + 33 + 1 + 20 + 1 for the top edge. Change one width and the others must follow.
constexpr size_t kTitleField = 75;
constexpr size_t kLeftCell = 38;
constexpr size_t kRightCell = 36;

constexpr std::string_view kContactHeading = "Contact address";
constexpr std::string_view kContactName = "Kilowatt";
constexpr std::array<std::string_view, 4> kContactAddress = {
    "c/o ATOMSTROM crew",
    "Am Kuehlturm 4",
    "00235 Reaktorstadt",
    "Germany",
};
constexpr std::string_view kCrewHeading = "Crew:";
constexpr std::string_view kPointer = "For more productions send two disks to the address above";

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Also cuts text longer than `width`, so a cell can't push the frame out of line.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// "A T O M S T R O M" centred in the name field.
std::string NameField() {
  std::string spaced;
  for (char c : ProductionName) {
    if (!spaced.empty()) spaced += ' ';
    spaced += c;
  }
  // Nine letters spread to 17 characters, leaving 3 blanks on each side. The spaced name must fit
  // the field, or this unsigned difference wraps; that allows 12 letters at most.
  const size_t left = (kNameField - spaced.size()) / 2;
  return Pad(std::string(left, ' ') + spaced, kNameField);
}

// Row 0 holds heading and name, row 1 the underline and first address line, rows 2 to 4 the rest
// of the address; later rows are blank. The indent of 17 puts the address under the name.
std::string LeftCell(size_t row) {
  const std::string indent(1 + kContactHeading.size() + 1, ' ');
  std::string cell;
  if (row == 0)
    cell = " " + std::string(kContactHeading) + " " + std::string(kContactName);
  else if (row == 1)
    cell = " " + Repeat('~', kContactHeading.size()) + " " + std::string(kContactAddress[0]);
  else if (row < 1 + kContactAddress.size())
    cell = indent + std::string(kContactAddress[row - 1]);
  return Pad(cell, kLeftCell);
}

std::string RightCell(size_t row) {
  // Appended piece by piece: " " + string + " " makes GCC 12 warn of an
  // overlapping copy that cannot happen (-Wrestrict, optimized builds).
  std::string cell = " ";
  if (row == 0)
    cell += kCrewHeading;
  else if (row == 1)
    cell += Repeat('~', kCrewHeading.size());
  else
    cell.append(kCrewHeading.size(), ' ');
  cell += ' ';
  cell += "- " + Pad(std::string(Crew[row].name), 10) + "-> " + std::string(Crew[row].role);
  return Pad(cell, kRightCell);
}

std::array<std::string, 18> ClosingPage() {
  std::array<std::string, 18> rows;
  const std::string indent(kSmallBoxIndent, ' ');
  rows[0] = indent + kDoubleTopLeft + Repeat(kDoubleHorizontal, kSmallBoxInner) + kDoubleTopRight;
  rows[1] = indent + kDoubleVertical + "  " + kRightQuote + "  " + NameField() + "  " + kLeftQuote + "  " +
            kDoubleVertical;
  rows[2] = kDoubleTopLeft + Repeat(kDoubleHorizontal, kBigBoxSide) + kDoubleTeeUp +
            Repeat(kDoubleHorizontal, kSmallBoxInner) + kDoubleTeeUp +
            Repeat(kDoubleHorizontal, kBigBoxSide) + kDoubleTopRight;
  // Rounds down, so an odd blank goes to the right. The title must not exceed 75 characters, or
  // the subtraction wraps.
  const size_t titleIndent = (kTitleField - ProductionTitle.size()) / 2;
  rows[3] = kDoubleVertical + Pad(std::string(titleIndent, ' ') + std::string(ProductionTitle), kTitleField) +
            kDoubleVertical;
  rows[4] = kDoubleVerticalSingleRight + Repeat(kSingleHorizontal, kLeftCell) + kSingleTeeDown +
            Repeat(kSingleHorizontal, kRightCell) + kDoubleVerticalSingleLeft;
  // Crew rows start at 5 and the bottom edge is fixed at row 15, so the frame closes properly with
  // exactly ten entries.
  for (size_t i = 0; i < Crew.size(); ++i)
    rows[5 + i] = kDoubleVertical + LeftCell(i) + kSingleVertical + RightCell(i) + kDoubleVertical;
  rows[15] = kDoubleBottomLeft + Repeat(kDoubleHorizontal, kLeftCell) + kDoubleHorizontalSingleUp +
             Repeat(kDoubleHorizontal, kRightCell) + kDoubleBottomRight;
  rows[16] = "";
  rows[17] = "  " + std::string(kPointer);
  return rows;
}

}  // namespace

// The pages are cleared while the graphics mode is still set; the text goes out only after
// SetTextMode, since the frame is made of characters.
void ShowClosingScreen() {
  SetMusicVolume(0);
  MusicStop();
  ClearAllPages();
  WaitRetrace();
  SetTextMode();
  for (const std::string& row : ClosingPage()) DosWrite(row + "\r\n");
  SoundReset();
}
