// Pictures for a terminal that draws sixel graphics (DEC's, as the VT340
// and xterm, foot, mlterm and others draw them).
//
// A picture is drawn with a few colours only (the show's 16): each pixel
// takes the nearest of them, so the colour registers are defined once in
// each picture and every band of six rows is a run-length coded line for
// each colour present in it. Every pixel is drawn (none left transparent),
// so a picture covers the one before it whole. Bytes in, bytes out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/video_board.h"

namespace front::terminal {

class SixelImage {
 public:
  // The most colours a picture has.
  static constexpr std::size_t kMaxColours = 16;

  // Appends to `out` the DCS sequence that draws `rgb` (height rows of
  // width RGB triples) at the cursor, in `palette`'s colours (1 to 16 of
  // them, else std::invalid_argument).
  void append(const std::uint8_t* rgb, int width, int height, std::span<const pc::Rgb> palette,
              std::string& out);

 private:
  std::uint8_t nearest(std::uint32_t rgb, std::span<const pc::Rgb> palette);

  std::vector<pc::Rgb> palette_;  // the one the nearest colours were found in
  std::unordered_map<std::uint32_t, std::uint8_t> nearest_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint8_t> masks_;  // a band's sixels, kMaxColours rows of width
};

}  // namespace front::terminal
