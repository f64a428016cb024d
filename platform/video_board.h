// The video adapter and its BIOS, as every front-end's machine has it:
// video memory, the BIOS data area, the text-mode registers and the INT 10h
// calls the text screen makes. It stands in for a VGA with a colour display.
//
// Video memory is the truth. What a monitor would show is taken from it as a
// VideoFrame at the moments the program lets time pass (publish), so a clear
// followed by new text within one instant is never seen as a blank screen.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/pc.h"

namespace pc {

// The PC's memory as far as the program addresses it.
class MachineMemory final : public Memory {
 public:
  static constexpr std::size_t kTextMemoryBytes = 0x8000;  // 32 KB of text memory per segment

  MachineMemory();

  std::uint8_t read(std::uint16_t segment, std::uint16_t offset) const override;
  void write(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override;
  // The same as writeWord(segment, offset + 2 * i, word) for i from 0 to
  // count - 1, offsets wrapping at 64 KB, in a block where the segment is
  // video memory: a cleared screen costs no store per byte.
  void fillWords(std::uint16_t segment, std::uint16_t offset, std::size_t count,
                 std::uint16_t word);

  void setModelByte(std::uint8_t value) { modelByte_ = value; }
  std::uint8_t modelByte() const { return modelByte_; }

  // Set by every store into video memory; cleared by whoever publishes.
  bool takeVideoDirty() {
    const bool dirty = videoDirty_;
    videoDirty_ = false;
    return dirty;
  }
  void markVideoDirty() { videoDirty_ = true; }
  // Set by every store into the BIOS data area (where the cursor's position
  // is kept); cleared by whoever publishes.
  bool takeBiosDataWritten() {
    const bool written = biosDataWritten_;
    biosDataWritten_ = false;
    return written;
  }

  std::uint8_t* colourText() { return colourText_.data(); }
  std::uint8_t* monoText() { return monoText_.data(); }
  const std::uint8_t* colourText() const { return colourText_.data(); }
  const std::uint8_t* monoText() const { return monoText_.data(); }

 private:
  std::array<std::uint8_t, 256> biosData_{};
  std::array<std::uint8_t, kTextMemoryBytes> colourText_{};
  std::array<std::uint8_t, kTextMemoryBytes> monoText_{};
  std::uint8_t modelByte_ = 0xFC;  // a PC/AT
  bool videoDirty_ = true;
  bool biosDataWritten_ = true;
};

struct Cell {
  std::uint8_t character = 0x20;
  std::uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the monitor shows at one moment.
struct VideoFrame {
  static constexpr int kMaxColumns = 80;
  static constexpr int kMaxRows = 50;

  Clocks at = 0;               // machine time of the moment
  std::uint64_t serial = 0;    // counts published frames
  std::uint32_t modeSets = 0;  // counts BIOS mode sets (each blanks the display)
  std::uint8_t biosMode = 3;
  int columns = 80;
  int rows = 25;
  std::array<Cell, kMaxColumns * kMaxRows> cells{};  // row-major, columns per row
  bool cursorVisible = true;
  int cursorRow = 0;  // 0-based, on the visual page
  int cursorColumn = 0;
  std::uint8_t cursorStartLine = 6;  // the cursor shape's scan lines, as the BIOS set them
  std::uint8_t cursorEndLine = 7;
  std::array<std::uint8_t, 16> palette{};  // palette registers (6-bit rgbRGB values)
  std::uint8_t border = 0;                 // overscan register
  bool blinkEnabled = true;                // attribute bit 7 blinks (else bright background)

  const Cell& cell(int row, int column) const {
    return cells[static_cast<std::size_t>(row * columns + column)];
  }
  // Some text on the screen blinks (attribute bit 7 with blinking enabled):
  // the picture changes with the blink phase though the frame does not.
  bool hasBlinkingText() const {
    if (!blinkEnabled) return false;
    const int count = (columns < 0             ? 0
                       : columns > kMaxColumns ? kMaxColumns
                                               : columns) *
                      (rows < 0          ? 0
                       : rows > kMaxRows ? kMaxRows
                                         : rows);
    for (int i = 0; i < count; ++i) {
      if ((cells[static_cast<std::size_t>(i)].attribute & 0x80) != 0) return true;
    }
    return false;
  }
};

// The palette registers the VGA BIOS loads for the colour text modes: the
// sixteen text colours of the EGA's 64 (brown is 14h, not 06h).
inline constexpr std::array<std::uint8_t, 16> kVgaColourTextPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour a 6-bit palette register value gives through the VGA's default
// colour table: bits 0-2 are blue, green and red at two thirds, bits 3-5 the
// same at one third (the EGA's rgbRGB).
Rgb rgbForPaletteValue(std::uint8_t value);

class VideoBoard final : public VideoBios {
 public:
  explicit VideoBoard(MachineMemory& memory);

  // INT 10h.
  void setVideoMode(std::uint8_t biosMode) override;
  void setCursorShape(std::uint8_t startLine, std::uint8_t endLine) override;
  void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  CursorReading readCursor(std::uint8_t page) override;
  void selectDisplayPage(std::uint8_t page) override;
  void scrollUp(std::uint8_t lines, std::uint8_t fillAttribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void writeCharAndAttribute(std::uint8_t character, std::uint8_t attribute, std::uint8_t page,
                             std::uint16_t count) override;
  void setBorder(std::uint8_t colour) override;
  VideoModeReading readVideoMode() override;
  void setAllPaletteRegisters(const std::uint8_t (&table)[17]) override;
  std::uint8_t fontInformation(std::uint8_t presetDl) override;
  void load8x8Font() override;
  void selectScanLines(std::uint8_t code) override;

  // INT 10h AH=0Eh, the teletype: writes a character at the cursor of the
  // displayed page, keeping the cell's attribute, and moves on; CR, LF, BS
  // and BEL act; past the last row the screen scrolls up. DOS writes its
  // console output this way.
  void teletype(std::uint8_t character);

  // Makes the current contents the frame a monitor shows, if anything
  // changed since the last publish. Returns true when a new frame was made.
  bool publish(Clocks at);
  // The frame last published (thread-safe: another thread may call it).
  VideoFrame latestFrame() const;
  // The same, by reference, for the thread that publishes.
  const VideoFrame& publishedFrame() const { return published_; }
  void latestFrame(VideoFrame& out) const;
  // What the monitor would show now, without publishing.
  VideoFrame currentFrame(Clocks at) const;

  // The machine at power-on: BIOS mode 3, 80 x 25, cursor at the top left.
  void powerOn(std::uint8_t biosMode = 3);

  std::uint8_t biosMode() const { return biosMode_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::uint16_t cursorShape() const {
    return static_cast<std::uint16_t>(cursorStart_ << 8 | cursorEnd_);
  }

 private:
  std::uint16_t segment() const { return biosMode_ == 7 ? seg::kMonoText : seg::kColourText; }
  std::uint16_t pageSize() const;
  void fillCells(std::uint16_t start, int count, std::uint8_t character, std::uint8_t attribute);
  void buildFrame(VideoFrame& frame, Clocks at) const;

  MachineMemory& memory_;
  std::uint8_t biosMode_ = 3;
  int columns_ = 80;
  int rows_ = 25;
  std::uint16_t displayStart_ = 0;  // CRTC start address, in bytes
  std::uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  std::array<std::uint8_t, 16> palette_{};
  std::uint8_t border_ = 0;
  std::uint8_t scanLinesCode_ = 2;  // 400 lines
  std::uint32_t modeSets_ = 0;
  bool stateDirty_ = true;

  mutable std::mutex publishedMutex_;
  VideoFrame published_;
};

}  // namespace pc
