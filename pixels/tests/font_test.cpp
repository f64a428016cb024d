// The console font: reading PSF1 files, and the installed 8 x 16 font.
#include "pixels/font.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using pixels::Font;
using pixels::FontError;

// A PSF1 font whose glyph k has line y = k + y (mod 256).
std::vector<std::uint8_t> syntheticPsf1(int height, bool glyphs512 = false) {
  // The four header bytes: the two magic bytes, the mode, whose lowest bit announces 512 glyphs,
  // and the bytes per glyph, equal to the height at 8 dots a line.
  std::vector<std::uint8_t> bytes = {0x36, 0x04, static_cast<std::uint8_t>(glyphs512 ? 1 : 0),
                                     static_cast<std::uint8_t>(height)};
  const int glyphs = glyphs512 ? 512 : 256;
  for (int k = 0; k < glyphs; ++k) {
    for (int y = 0; y < height; ++y) bytes.push_back(static_cast<std::uint8_t>(k + y));
  }
  return bytes;
}

std::string tempPath(const char* name) {
  // The process number keeps test runs that share the temporary directory from overwriting each
  // other's files.
  return testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

TEST(Font, ReadsThePsf1Glyphs) {
  // Both sizes must read alike, since the first 256 glyphs of the larger font are the same and the
  // rest are dropped.
  for (const bool wide : {false, true}) {
    const Font font = Font::fromPsf1(syntheticPsf1(14, wide));
    EXPECT_EQ(font.height(), 14);
    EXPECT_EQ(font.line(0x00, 0), 0x00);
    EXPECT_EQ(font.line(0x41, 3), 0x44);
    // The sum passes 255 and wraps: FFh + 13 is 10Ch, stored as 0Ch.
    EXPECT_EQ(font.line(0xFF, 13), static_cast<std::uint8_t>(0xFF + 13));
    // Bit 7 is the leftmost dot: 44h = 01000100b.
    EXPECT_FALSE(font.dot(0x41, 3, 0));
    EXPECT_TRUE(font.dot(0x41, 3, 1));
    EXPECT_TRUE(font.dot(0x41, 3, 5));
    EXPECT_FALSE(font.dot(0x41, 3, 7));
  }
}

TEST(Font, RejectsWhatIsNotAPsf1Font) {
  // 4 + 256 * 16 = 4100 bytes, of which the last is then removed: the smallest possible shortage.
  std::vector<std::uint8_t> cut = syntheticPsf1(16);
  cut.pop_back();
  std::vector<std::uint8_t> cut512 = syntheticPsf1(16, true);
  // 300 glyphs would be enough for the 256 that are kept, so this case fails only if the size is
  // checked against the announced 512.
  cut512.resize(4 + 300 * 16);
  // Eight bytes, long enough to pass the header's length test, so it is the magic bytes that
  // reject it.
  const std::vector<std::uint8_t> psf2 = {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0};
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only, short", {0x36, 0x04, 0x00}},
      {"another format", psf2},
      {"no lines", {0x36, 0x04, 0x00, 0x00}},
      {"one byte short", cut},
      {"512 glyphs announced, 300 there", cut512},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(Font::fromPsf1(c.bytes), FontError) << c.what;
  }
}

TEST(Font, LoadsGzipAndPlainFiles) {
  const std::vector<std::uint8_t> bytes = syntheticPsf1(16);
  const std::string plain = tempPath("plain.psf");
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before it is loaded below.
  std::ofstream(plain, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string packed = tempPath("packed.psf.gz");
  gzFile out = gzopen(packed.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  // Closing writes out the remaining compressed data and the gzip trailer; loading the file before
  // this could find it incomplete.
  gzclose(out);
  for (const std::string& path : {plain, packed}) {
    const Font font = pixels::loadFont(path);
    EXPECT_EQ(font.height(), 16) << path;
    EXPECT_EQ(font.line(0x80, 5), 0x85) << path;
  }
  std::remove(plain.c_str());
  std::remove(packed.c_str());
}

TEST(Font, AFileThatCannotBeReadNamesItselfAndTheReason) {
  const std::string notFont = tempPath("not-a-font.txt");
  // Longer than four bytes and not gzip, so it is read as it stands and fails on its first byte.
  // The reason comes from Font::fromPsf1, the path from loadFont.
  std::ofstream(notFont) << "hello, this is text\n";
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/nonexistent/dir/font.psf.gz",
       "font /nonexistent/dir/font.psf.gz: No such file or directory"},
      {notFont, "font " + notFont + ": not a PSF1 console font"},
  };
  for (const auto& c : cases) {
    try {
      pixels::loadFont(c.path);
      // Reached only if nothing was thrown. It records a failure without leaving the test, so the
      // other cases and the clean-up still run.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const FontError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  std::remove(notFont.c_str());
}

// Reads the Unicode table that follows the glyphs of a PSF1 font: per glyph,
// 16-bit code points up to FFFFh (FFFEh starts a sequence, skipped here).
std::map<int, std::set<unsigned>> unicodeTable(const std::vector<std::uint8_t>& bytes) {
  std::map<int, std::set<unsigned>> table;
  const int glyphs = (bytes[2] & 1) != 0 ? 512 : 256;
  // The table starts after all announced glyphs, not just the 256 a Font keeps: for 256 glyphs of
  // 16 lines, at byte 4100.
  std::size_t at = 4 + static_cast<std::size_t>(glyphs) * bytes[3];
  // Code points take two bytes, so both loops stop when fewer than two are left, and a table cut
  // short gives only the entries read so far.
  for (int glyph = 0; glyph < glyphs && at + 1 < bytes.size(); ++glyph) {
    bool sequence = false;
    while (at + 1 < bytes.size()) {
      // Low byte first: 3Ah 26h is 263Ah.
      const unsigned u = bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
      at += 2;
      if (u == 0xFFFF) break;
      // Stays set until this glyph's FFFFh, so everything after the first sequence mark is left
      // out. Single code points come before it.
      if (u == 0xFFFE) sequence = true;
      if (!sequence) table[glyph].insert(u);
    }
  }
  return table;
}

TEST(InstalledFont, IsThePcFontInCodePage437Order) {
  const std::string path = pixels::defaultFontPath();
  const Font font = pixels::loadFont(path);  // throws, naming the file, when missing
  EXPECT_EQ(font.height(), 16);

  // Read a second time as raw bytes, because a Font keeps no Unicode table.
  gzFile in = gzopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<std::uint8_t> bytes(65536);
  const int n = gzread(in, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(in);
  // Also catches the -1 of a failed read, and makes sure the header bytes used below are there.
  ASSERT_GT(n, 4);
  bytes.resize(static_cast<std::size_t>(n));
  ASSERT_EQ(bytes[2] & 2, 2) << "the font should carry a Unicode table";
  const auto table = unicodeTable(bytes);
  // Glyphs that place the font: letters, the line-drawing block, the
  // blocks, the Greek and maths codes, the smileys of the control codes.
  const struct {
    int code;
    unsigned unicode;
  } places[] = {{0x01, 0x263A}, {0x03, 0x2665}, {0x41, 'A'},    {0x7A, 'z'},    {0x81, 0x00FC},
                {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xDF, 0x2580},
                {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xF8, 0x00B0}, {0xFE, 0x25A0}};
  for (const auto& p : places) {
    // Must stop the test when the glyph has no entry, since at() on the next line would throw.
    ASSERT_TRUE(table.contains(p.code)) << std::hex << p.code;
    EXPECT_TRUE(table.at(p.code).contains(p.unicode)) << std::hex << p.code;
  }
  // The shapes the pictures rely on: a blank space, a full block, a line
  // across the cell that reaches its right edge.
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font.line(0x20, y), 0x00) << y;
    EXPECT_EQ(font.line(0xDB, y), 0xFF) << y;
  }
  int across = 0;
  // Only a line with all 8 dots set counts, so that neighbouring cells join without a gap. Which
  // line it is, and how many there are, is left to the font.
  for (int y = 0; y < 16; ++y) across += font.line(0xC4, y) == 0xFF ? 1 : 0;
  EXPECT_GE(across, 1);
}

}  // namespace
