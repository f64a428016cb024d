// The pictures for kitty's graphics protocol and for sixel, read back as a
// terminal reads them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "front/terminal/kitty_image.h"
#include "front/terminal/sixel_image.h"
#include "front/terminal/terminal_replies.h"

namespace front::terminal {
namespace {

// Checks the bytes sent to a terminal for pictures, and the answers read back from it. The
// encoders' output goes through small decoders written here: fromBase64 and zlib undo the kitty
// form, readSixel paints the sixel form into a grid of register numbers, and the result is
// compared with the pixels that went in. testPicture supplies those pixels to both. The last test
// runs the other way, feeding terminal answers into TerminalReplies and checking what it concluded
// and which bytes it left as typed keys.
TEST(Base64, AsTheStandardSpellsIt) {
  const std::pair<std::string, std::string> kCases[] = {{"", ""},
                                                        {"f", "Zg=="},
                                                        {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},
                                                        {"foob", "Zm9vYg=="},
                                                        {"fooba", "Zm9vYmE="},
                                                        {"foobar", "Zm9vYmFy"},
                                                        {"\xff\xfe\xfd", "//79"}};
  for (const auto& [bytes, text] : kCases) {
    // The text already in the string must survive, which shows that the encoder appends and does
    // not overwrite.
    std::string out = "x";
    appendBase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    EXPECT_EQ(out, "x" + text) << bytes;
  }
}

// Each character adds six bits, and a byte is taken off the top as soon as eight are waiting. For
// "Zg==", Z is 25 and g is 32, so bits is 1632 with a count of 12; shifting right by 4 gives 102,
// the letter f. Padding and other foreign characters are skipped, and leftover bits are dropped.
std::vector<std::uint8_t> fromBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    // Bits already used are not cleared: they move up and out of the unsigned value, and the cast
    // to a byte below cuts off what remains of them.
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// A picture of bands and a few mixed pixels, like a scaled text screen.
std::vector<std::uint8_t> testPicture(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
      // Blocks of 3 by 5 pixels, with every fourth one along a row or column in the glyph colour.
      const bool glyph = (x / 3 + y / 5) % 4 == 0;
      p[0] = glyph ? 0xFF : 0x00;
      p[1] = glyph ? 0xFF : 0x00;
      p[2] = glyph ? 0x55 : 0xAA;
      if (x % 7 == 3 && y % 3 == 0) p[0] = p[1] = p[2] = 0x80;  // a mix of two
    }
  }
  return rgb;
}

TEST(KittyImage, SendsTheRgbCompressedInChunksUnderOneId) {
  const int w = 301, h = 77;  // odd sizes, several chunks
  std::vector<std::uint8_t> rgb = testPicture(w, h);
  // Noise, so that the data does not fit one chunk.
  for (std::size_t i = 0; i < rgb.size(); i += 5)
    rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  KittyImage image;
  std::string out;
  image.append(rgb.data(), w, h, 42, out);
  std::string data;
  std::size_t at = 0;
  int chunks = 0;
  bool last = false;
  while (at < out.size()) {
    // Set by the previous round, so a chunk that follows one without m=1 stops the test.
    ASSERT_FALSE(last) << "data after the last chunk";
    ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0);
    const std::size_t semicolon = out.find(';', at);
    const std::size_t end = out.find("\x1b\\", at);
    ASSERT_LT(semicolon, end);
    const std::string keys = out.substr(at + 3, semicolon - at - 3);
    const std::string chunk = out.substr(semicolon + 1, end - semicolon - 1);
    EXPECT_LE(chunk.size(), 4096u);
    if (chunks == 0) {
      // Searching backwards from position 0 makes this a prefix test, so further keys such as m
      // may follow these.
      EXPECT_EQ(keys.rfind("a=T,f=24,o=z,s=301,v=77,i=42,p=1,C=1,q=2", 0), 0u) << keys;
    } else {
      EXPECT_TRUE(keys == "m=1,q=2" || keys == "m=0,q=2") << keys;
    }
    last = keys.find("m=1") == std::string::npos;
    data += chunk;
    ++chunks;
    at = end + 2;
  }
  EXPECT_TRUE(last);
  EXPECT_GT(chunks, 1);
  // The chunks are pieces of a single base64 text, so they are joined before decoding; bits may
  // carry over from one chunk to the next.
  const std::vector<std::uint8_t> packed = fromBase64(data);
  std::vector<std::uint8_t> unpacked(rgb.size());
  // Goes in as the room available and comes back as the number of bytes unpacked, hence the check
  // against the picture's size.
  uLongf size = unpacked.size();
  ASSERT_EQ(uncompress(unpacked.data(), &size, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(size, rgb.size());
  EXPECT_EQ(unpacked, rgb);
  EXPECT_EQ(KittyImage::deletion(42), "\x1b_Ga=d,d=I,i=42,q=2\x1b\\");
}

// A sixel picture read as a terminal reads it: the colour register each
// pixel got (-1 for none), and the registers' colours in percent.
struct SixelRead {
  int width = 0, height = 0;
  std::vector<int> pixels;
  std::array<std::array<int, 3>, 256> registers{};
};

// One index walks the whole text: introducer, raster size, then the picture data. In
// "#0;2;0;0;0#0!720~" the first part defines register 0, the second selects it, and the last
// paints 720 columns of six pixels. Failed expectations do not stop the walk.
SixelRead readSixel(const std::string& s) {
  SixelRead r;
  EXPECT_EQ(s.rfind("\x1bP0;1;0q", 0), 0u);
  EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
  std::size_t i = s.find('q') + 1;
  // Leaves the index on the first character that is not a digit, so callers step over the
  // separator themselves. With no digits it returns 0.
  const auto number = [&] {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  };
  EXPECT_EQ(s[i], '"');
  ++i;
  number();
  ++i;
  number();
  ++i;
  r.width = number();
  ++i;
  r.height = number();
  r.pixels.assign(static_cast<std::size_t>(r.width * r.height), -1);
  int x = 0, band = 0, colour = 0;
  while (i < s.size() - 2) {
    const char c = s[i];
    if (c == '#') {
      ++i;
      colour = number();
      // A semicolon after the register number means a definition, with 2 for RGB and then three
      // percentages; without it the register is only selected.
      if (s[i] == ';') {
        ++i;
        EXPECT_EQ(number(), 2);
        for (int k = 0; k < 3; ++k) {
          ++i;
          r.registers[static_cast<std::size_t>(colour)][static_cast<std::size_t>(k)] = number();
        }
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++i;
      repeat = number();
    }
    const char sixel = s[i++];
    // Back to the left edge of the same band, so that another colour can be laid over the columns
    // already passed.
    if (sixel == '$') {
      x = 0;
      continue;
    }
    if (sixel == '-') {
      x = 0;
      ++band;
      continue;
    }
    EXPECT_TRUE(sixel >= '?' && sixel <= '~') << static_cast<int>(sixel);
    // Six bits, the lowest being the top row: '?' gives 0 and paints nothing, '~' gives 63 and
    // paints all six rows.
    const int bits = sixel - '?';
    for (int k = 0; k < repeat; ++k, ++x) {
      for (int row = 0; row < 6; ++row) {
        const int y = band * 6 + row;
        // A clear bit leaves the pixel as it was, which lets several colours share a band. The
        // check below then requires that no two of them claim the same pixel.
        if ((bits >> row & 1) == 0) continue;
        EXPECT_LT(x, r.width);
        EXPECT_LT(y, r.height);
        // The expectations above only record a failure, so this test is what keeps a stray pixel
        // from being written outside the vector.
        if (x < r.width && y < r.height) {
          int& pixel = r.pixels[static_cast<std::size_t>(y * r.width + x)];
          EXPECT_EQ(pixel, -1) << "pixel " << x << "," << y << " drawn twice";
          pixel = colour;
        }
      }
    }
  }
  return r;
}

TEST(SixelImage, EveryPixelGetsTheNearestOfThePalette) {
  const std::array<pc::Rgb, 4> palette{pc::Rgb{0, 0, 0}, pc::Rgb{0, 0, 0xAA},
                                       pc::Rgb{0xFF, 0xFF, 0x55}, pc::Rgb{0xAA, 0xAA, 0xAA}};
  // Heights around the six-row band: 13 leaves one row in a third band, 6 fills one exactly, and 7
  // spills a single row into a second.
  for (const auto& [w, h] :
       {std::pair{61, 13}, std::pair{6, 6}, std::pair{1, 1}, std::pair{200, 7}}) {
    const std::vector<std::uint8_t> rgb = testPicture(w, h);
    SixelImage image;
    std::string out;
    image.append(rgb.data(), w, h, palette, out);
    const SixelRead read = readSixel(out);
    ASSERT_EQ(read.width, w);
    ASSERT_EQ(read.height, h);
    // Registers hold percentages: 0xAA is 170 of 255, or 66.7, rounded to 67, and 0x55 is 33.3,
    // rounded to 33.
    EXPECT_EQ(read.registers[1], (std::array<int, 3>{0, 0, 67}));
    EXPECT_EQ(read.registers[2], (std::array<int, 3>{100, 100, 33}));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
        // The mixed grey 0x80 is not in the palette. It is 42 away from 0xAA in each channel but
        // 128 from black, so register 3 is the nearest.
        const int expected = p[0] == 0xFF ? 2 : p[0] == 0x80 ? 3 : 1;
        EXPECT_EQ(read.pixels[static_cast<std::size_t>(y * w + x)], expected) << x << "," << y;
      }
    }
  }
}

TEST(SixelImage, RepeatsLongRunsAndRefusesPalettesItCannotHold) {
  std::vector<std::uint8_t> black(720 * 6 * 3, 0);
  SixelImage image;
  const std::array<pc::Rgb, 1> one{};
  std::string out;
  image.append(black.data(), 720, 6, one, out);
  EXPECT_EQ(out, "\x1bP0;1;0q\"1;1;720;6#0;2;0;0;0#0!720~\x1b\\");
  const std::array<pc::Rgb, 17> tooMany{};
  EXPECT_THROW(image.append(black.data(), 720, 6, tooMany, out), std::invalid_argument);
  EXPECT_THROW(image.append(black.data(), 720, 6, std::span<const pc::Rgb>{}, out),
               std::invalid_argument);
}

// What terminals answer to the whole burst, one byte at a time.
struct GraphicsCase {
  const char* name;
  std::string answers;
  TerminalReplies::Graphics said;
  // The bytes that belong to no recognised answer, in the order they came.
  std::string typed;
  bool complete;
};

TEST(TerminalReplies, TellWhatPicturesTheTerminalDrawsAndKeepTheKeys) {
  using G = TerminalReplies::Graphics;
  // Terminals report height before width, while the expected values hold width first: "6;20;10t"
  // becomes 10, 20. Sixel support comes from a 4 among the attributes in the answer ending in c,
  // so "?62;4c" counts and "?62;c" does not.
  const GraphicsCase kCases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1b[?62;c",
       G{true, false, 0, 0, 10, 20, 800, 500}, "", true},
      {"xterm as a VT340", "\x1b[?2;0;1000;1000S\x1b[6;13;6t\x1b[?63;1;2;4;6;9;15;22c",
       G{false, true, 1000, 1000, 6, 13, 0, 0}, "", true},
      {"another image id", "\x1b_Gi=32;OK\x1b\\\x1b[?62c", G{}, "", true},
      {"an error", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62c", G{}, "", true},
      {"geometry refused", "\x1b[?2;3;0S\x1b[?62;4c", G{false, true, 0, 0, 0, 0, 0, 0}, "", true},
      {"sizes beyond belief", "\x1b[6;0;10t\x1b[4;99999999;5t\x1b[?1;2c", G{}, "", true},
      {"keys among them", "x\x1b[6;16;8ty\x1b[1;5Az\x1b[?62c", G{false, false, 0, 0, 8, 16, 0, 0},
       "xy\x1b[1;5Az", true},
      {"an unfinished picture answer", "\x1b_Gi=31;O", G{}, "\x1b_Gi=31;O", false},
  };
  for (const GraphicsCase& c : kCases) {
    TerminalReplies replies;
    std::string typed;
    for (const char byte : c.answers) replies.push(static_cast<std::uint8_t>(byte), typed);
    // Must come before the checks: the unfinished answer in the last case has to end up among the
    // typed bytes.
    replies.finish(typed);
    EXPECT_EQ(replies.graphics(), c.said) << c.name;
    EXPECT_EQ(typed, c.typed) << c.name;
    EXPECT_EQ(replies.complete(), c.complete) << c.name;
  }
}

}  // namespace
}  // namespace front::terminal
