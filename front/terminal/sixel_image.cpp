/*
 * Turns an RGB picture into one sixel sequence in two passes: the pixels are first mapped to
 * palette indices, then the colour registers and the picture are written, in bands of six rows.
 * The index lookup remembers its answers for the current palette, so append drops them whenever
 * the palette changes; the two must change together. The index and mask buffers keep their storage
 * from one picture to the next, and their old contents are overwritten before use.
 */
#include "front/terminal/sixel_image.h"

#include <algorithm>
#include <stdexcept>

namespace front::terminal {

namespace {

void appendNumber(int n, std::string& out) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) out += digits[--count];
}

// A colour component as sixel's percentage.
int percent(std::uint8_t v) {
  // Adding 127 rounds to the nearest per cent: 255 gives 25627 / 255 = 100, 170 gives 17127 / 255
  // = 67.
  return (v * 100 + 127) / 255;
}

// A run of `count` sixels of one kind: repeated with "!" when that is
// shorter.
void appendRun(char sixel, int count, std::string& out) {
  // A run of 4 takes three characters as !4 and the sixel; at 3 both forms are equally long.
  if (count > 3) {
    out += '!';
    appendNumber(count, out);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

std::uint8_t SixelImage::nearest(std::uint32_t rgb, std::span<const pc::Rgb> palette) {
  if (const auto found = nearest_.find(rgb); found != nearest_.end()) return found->second;
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 255),
            b = static_cast<int>(rgb & 255);
  std::uint8_t best = 0;
  int bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
    const int distance = dr * dr + dg * dg + db * db;
    // The strict comparison gives a tie to the lower index, so the second of two equal palette
    // entries gets no pixels.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<std::uint8_t>(i);
    }
  }
  nearest_.emplace(rgb, best);
  return best;
}

void SixelImage::append(const std::uint8_t* rgb, int width, int height,
                        std::span<const pc::Rgb> palette, std::string& out) {
  if (palette.empty() || palette.size() > kMaxColours) {
    throw std::invalid_argument("a sixel picture has 1 to 16 colours");
  }
  if (width <= 0 || height <= 0) throw std::invalid_argument("a picture without pixels");
  if (!std::equal(palette.begin(), palette.end(), palette_.begin(), palette_.end())) {
    palette_.assign(palette.begin(), palette.end());
    nearest_.clear();
  }
  const auto w = static_cast<std::size_t>(width);
  indices_.resize(w * static_cast<std::size_t>(height));
  // No 24-bit key can equal this value, so the first pixel is looked up.
  std::uint32_t last = 0xFFFFFFFF;
  std::uint8_t lastIndex = 0;
  for (std::size_t i = 0; i < indices_.size(); ++i) {
    const std::uint32_t key = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 |
                              std::uint32_t{rgb[3 * i + 2]};
    if (key != last) {
      last = key;
      lastIndex = nearest(key, palette_);
    }
    indices_[i] = lastIndex;
  }

  // DCS P1=0 (the usual 2:1 pixel shape, overridden by the raster
  // attributes), P2=1 (pixels not drawn keep what is there), P3=0; square
  // pixels and the picture's size.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(width, out);
  out += ';';
  appendNumber(height, out);
  for (std::size_t c = 0; c < palette_.size(); ++c) {
    out += '#';
    appendNumber(static_cast<int>(c), out);
    out += ";2;";
    appendNumber(percent(palette_[c].r), out);
    out += ';';
    appendNumber(percent(palette_[c].g), out);
    out += ';';
    appendNumber(percent(palette_[c].b), out);
  }
  masks_.resize(kMaxColours * w);
  for (int top = 0; top < height; top += 6) {
    // The masks still hold the band before, and the loop below can set bits but not clear them.
    std::fill(masks_.begin(), masks_.end(), std::uint8_t{0});
    unsigned present = 0;
    // A height of 20 leaves 2 rows for the band at 18; the bits of the absent rows stay 0.
    const int rows = std::min(6, height - top);
    for (int row = 0; row < rows; ++row) {
      const std::uint8_t* line = indices_.data() + static_cast<std::size_t>(top + row) * w;
      const auto bit = static_cast<std::uint8_t>(1 << row);
      for (std::size_t x = 0; x < w; ++x) {
        masks_[line[x] * w + x] |= bit;
        present |= 1u << line[x];
      }
    }
    // The dash moves down a band; the dollar below returns to the left edge to add another colour
    // to the same band.
    if (top > 0) out += '-';
    bool first = true;
    for (std::size_t c = 0; c < palette_.size(); ++c) {
      if ((present & 1u << c) == 0) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      appendNumber(static_cast<int>(c), out);
      const std::uint8_t* m = masks_.data() + c * w;
      // Up to the last column this colour has: the rest stays as it is.
      std::size_t end = w;
      while (end > 0 && m[end - 1] == 0) --end;
      for (std::size_t x = 0; x < end;) {
        std::size_t run = x + 1;
        while (run < end && m[run] == m[x]) ++run;
        // Six row bits give 0 to 63, so the character lies between ? and ~: rows 0 and 2 make 5,
        // written D.
        appendRun(static_cast<char>('?' + m[x]), static_cast<int>(run - x), out);
        x = run;
      }
    }
  }
  out += "\x1b\\";
}

}  // namespace front::terminal
