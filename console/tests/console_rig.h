// A simulated PC with the text screen on it, and a video BIOS that records
// every call the screen makes.
#pragma once

#include <string>
#include <vector>

#include "console/text_screen.h"
#include "platform/sim/sim_pc.h"

namespace console::testing {

// One INT 10h call, as "name value value ...": "mode 02", "shape 27 07",
// "pos 0 18 00", "scroll 01 0E 00 00 17 4F", "page 0", "write 20 0E 0 80".
class RecordingVideo final : public pc::VideoBios {
 public:
  explicit RecordingVideo(pc::VideoBios& bios) : bios_(bios) {}

  void setVideoMode(std::uint8_t biosMode) override;
  void setCursorShape(std::uint8_t startLine, std::uint8_t endLine) override;
  void setCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  pc::CursorReading readCursor(std::uint8_t page) override;
  void selectDisplayPage(std::uint8_t page) override;
  void scrollUp(std::uint8_t lines, std::uint8_t fillAttribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void writeCharAndAttribute(std::uint8_t character, std::uint8_t attribute, std::uint8_t page,
                             std::uint16_t count) override;
  void setBorder(std::uint8_t colour) override;
  pc::VideoModeReading readVideoMode() override;
  void setAllPaletteRegisters(const std::uint8_t (&table)[17]) override;
  std::uint8_t fontInformation(std::uint8_t presetDl) override;
  void load8x8Font() override;
  void selectScanLines(std::uint8_t code) override;

  // Calls whose name is `name` ("shape", "mode", ...).
  std::vector<std::string> callsNamed(const std::string& name) const;
  // Calls that change something (reads left out).
  const std::vector<std::string>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  const std::vector<std::uint8_t>& lastPalette() const { return lastPalette_; }

 private:
  void record(const std::string& call) { calls_.push_back(call); }

  pc::VideoBios& bios_;
  std::vector<std::string> calls_;
  std::vector<std::uint8_t> lastPalette_;
};

struct Rig {
  explicit Rig(pc::sim::SimOptions options = {})
      : sim(options),
        video(sim.pc().video),
        pc{sim.pc().cpu, sim.pc().memory, video, sim.pc().keyboard, sim.pc().dos},
        screen(pc) {}
  Rig(pc::sim::SimOptions options, const DisplayFacts& display)
      : sim(options),
        video(sim.pc().video),
        pc{sim.pc().cpu, sim.pc().memory, video, sim.pc().keyboard, sim.pc().dos},
        screen(pc, display) {}

  // Start-up as the program frame does it.
  void open() {
    screen.openTextScreen();
    screen.detectConsole();
  }
  pc::VideoFrame frame() { return sim.video().currentFrame(sim.now()); }
  // The characters of a row (1-based) of the visual page, trailing blanks kept.
  std::string rowText(int row);
  // The attribute of one cell, 1-based.
  std::uint8_t attributeAt(int row, int column);
  // Every cell of a row has this attribute.
  bool rowAttributeIs(int row, std::uint8_t attribute);
  // Writes a text into video memory directly (segment of the board's mode).
  void poke(int row, int column, const std::string& text, std::uint8_t attribute = 0x07);

  pc::sim::SimPc sim;
  RecordingVideo video;
  pc::Pc pc;
  TextScreen screen;
};

std::string blanks(int count);

}  // namespace console::testing
