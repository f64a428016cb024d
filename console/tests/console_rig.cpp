/*
 * Lets tests see both what the screen asked of the video BIOS and what came of it. RecordingVideo
 * logs each changing call as text and then forwards it to the simulated BIOS, while reads pass
 * through unlogged. The Rig's readers ignore that log and look at the adapter's current frame.
 * poke bypasses the recorder and writes straight to memory, so it can set up screen contents
 * without adding calls.
 */
#include "console/tests/console_rig.h"

#include <cstdio>

namespace console::testing {

namespace {

std::string hex(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

void RecordingVideo::setVideoMode(std::uint8_t biosMode) {
  record("mode " + hex(biosMode));
  bios_.setVideoMode(biosMode);
}

void RecordingVideo::setCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  record("shape " + hex(startLine) + " " + hex(endLine));
  bios_.setCursorShape(startLine, endLine);
}

// The page is logged in decimal but row and column in hex, so row 24 of page 0 must be expected as
// "pos 0 18 00".
void RecordingVideo::setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  record("pos " + std::to_string(page) + " " + hex(row) + " " + hex(column));
  bios_.setCursorPosition(page, row, column);
}

pc::CursorReading RecordingVideo::readCursor(std::uint8_t page) {
  return bios_.readCursor(page);
}

void RecordingVideo::selectDisplayPage(std::uint8_t page) {
  record("page " + std::to_string(page));
  bios_.selectDisplayPage(page);
}

void RecordingVideo::scrollUp(std::uint8_t lines, std::uint8_t fillAttribute, std::uint8_t top,
                              std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  record("scroll " + hex(lines) + " " + hex(fillAttribute) + " " + hex(top) + " " + hex(left) +
         " " + hex(bottom) + " " + hex(right));
  bios_.scrollUp(lines, fillAttribute, top, left, bottom, right);
}

void RecordingVideo::writeCharAndAttribute(std::uint8_t character, std::uint8_t attribute,
                                           std::uint8_t page, std::uint16_t count) {
  record("write " + hex(character) + " " + hex(attribute) + " " + std::to_string(page) + " " +
         std::to_string(count));
  bios_.writeCharAndAttribute(character, attribute, page, count);
}

void RecordingVideo::setBorder(std::uint8_t colour) {
  record("border " + hex(colour));
  bios_.setBorder(colour);
}

pc::VideoModeReading RecordingVideo::readVideoMode() {
  return bios_.readVideoMode();
}

// The log entry carries no values; the 17 bytes are copied to lastPalette_, which holds only the
// latest table and is not emptied by clear().
void RecordingVideo::setAllPaletteRegisters(const std::uint8_t (&table)[17]) {
  record("palette");
  lastPalette_.assign(table, table + 17);
  bios_.setAllPaletteRegisters(table);
}

std::uint8_t RecordingVideo::fontInformation(std::uint8_t presetDl) {
  return bios_.fontInformation(presetDl);
}

void RecordingVideo::load8x8Font() {
  record("font8x8");
  bios_.load8x8Font();
}

void RecordingVideo::selectScanLines(std::uint8_t code) {
  record("scanlines " + std::to_string(code));
  bios_.selectScanLines(code);
}

std::vector<std::string> RecordingVideo::callsNamed(const std::string& name) const {
  std::vector<std::string> named;
  for (const std::string& call : calls_) {
    // The added space makes the whole name match, so "p" does not find "page 0"; the equality test
    // catches calls logged without values, such as "palette".
    if (call.rfind(name + " ", 0) == 0 || call == name) named.push_back(call);
  }
  return named;
}

std::string Rig::rowText(int row) {
  const pc::VideoFrame f = frame();
  std::string text;
  for (int column = 0; column < f.columns; ++column) {
    text.push_back(static_cast<char>(f.cell(row - 1, column).character));
  }
  return text;
}

std::uint8_t Rig::attributeAt(int row, int column) {
  return frame().cell(row - 1, column - 1).attribute;
}

// Takes one frame for the whole row, so all cells are compared as they stood at the same moment.
bool Rig::rowAttributeIs(int row, std::uint8_t attribute) {
  const pc::VideoFrame f = frame();
  for (int column = 0; column < f.columns; ++column) {
    if (f.cell(row - 1, column).attribute != attribute) return false;
  }
  return true;
}

// Row and column are 1-based and each cell is a character byte followed by its attribute. With 80
// columns, row 2, column 3 gives (80 + 3 - 1) * 2 = 164, with the attribute at 165. No page start
// is added, so the text lands at the beginning of the segment whatever page is active, and a text
// too long for its row runs on into the next.
void Rig::poke(int row, int column, const std::string& text, std::uint8_t attribute) {
  const std::uint16_t segment =
      sim.video().biosMode() == 7 ? pc::seg::kMonoText : pc::seg::kColourText;
  const int columns = sim.video().columns();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto offset =
        static_cast<std::uint16_t>(((row - 1) * columns + column - 1 + static_cast<int>(i)) * 2);
    sim.memory().write(segment, offset, static_cast<std::uint8_t>(text[i]));
    sim.memory().write(segment, static_cast<std::uint16_t>(offset + 1), attribute);
  }
}

// The count must not be negative: the cast would turn it into a huge size.
std::string blanks(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

}  // namespace console::testing
