/*
 * Turns a video frame into lines of text for comparison: each row is built as printable
 * characters, as runs of equal attributes, or as both side by side, and ends with a newline.
 */
#include "platform/sim/screen_text.h"

#include <cstdio>

namespace pc::sim {

namespace {

std::string rowCharacters(const VideoFrame& frame, int row) {
  std::string line;
  for (int column = 0; column < frame.columns; ++column) {
    const std::uint8_t c = frame.cell(row, column).character;
    line.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
  }
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase empties
  // the line.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string rowAttributes(const VideoFrame& frame, int row) {
  std::string runs;
  int column = 0;
  while (column < frame.columns) {
    const std::uint8_t attribute = frame.cell(row, column).attribute;
    int length = 1;
    // A run stops at the end of the row even if the next row goes on in the same attribute, so the
    // lengths in a row add up to frame.columns.
    while (column + length < frame.columns &&
           frame.cell(row, column + length).attribute == attribute) {
      ++length;
    }
    char run[16];
    std::snprintf(run, sizeof run, "%s%02X*%d", runs.empty() ? "" : " ", attribute, length);
    runs += run;
    column += length;
  }
  return runs;
}

}  // namespace

std::string screenCharacters(const VideoFrame& frame) {
  std::string text;
  for (int row = 0; row < frame.rows; ++row) text += rowCharacters(frame, row) + "\n";
  return text;
}

std::string screenAttributes(const VideoFrame& frame) {
  std::string text;
  for (int row = 0; row < frame.rows; ++row) text += rowAttributes(frame, row) + "\n";
  return text;
}

std::string screenDump(const VideoFrame& frame) {
  std::string text;
  for (int row = 0; row < frame.rows; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d |", row + 1);
    text += label + rowCharacters(frame, row) + "| " + rowAttributes(frame, row) + "\n";
  }
  return text;
}

}  // namespace pc::sim
