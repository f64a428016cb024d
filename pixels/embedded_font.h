// The console font built into the program (pixels/embed_font.cmake): the
// bytes of a PSF1 font of 256 glyphs in code page 437 order, for
// Font::fromPsf1. A program has it when it links a library made by
// pixels_embedded_font().
#pragma once

#include <cstdint>
#include <span>

namespace pixels {

std::span<const std::uint8_t> embeddedFontFile();

}  // namespace pixels
