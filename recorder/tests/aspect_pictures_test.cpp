// The pictures at the monitor's 4:3 and the icon: the PNG's pixel shape,
// the scaled PNG and GIF against the window's picture in both looks, the
// icon drawn from the first frame.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixels/aspect_scaling.h"
#include "pixels/font.h"
#include "pixels/monitor_picture.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/tests/recorded_show.h"

namespace pixels {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RgbImage. A failed comparison then prints the size instead of every byte; two pictures of one
// size with different pixels print alike.
void PrintTo(const RgbImage& image, std::ostream* os) {
  *os << image.width << " x " << image.height << " RGB";
}
}  // namespace pixels

namespace {

using pixels::RgbImage;
using recorder::PictureAspect;
using recorder::Recording;

// png_get_pHYs leaves its outputs alone when the chunk is absent, so a PNG without one keeps unit
// at -1, which is not PNG_RESOLUTION_UNKNOWN (0), and cannot pass for one that says it.
struct DecodedPng {
  RgbImage image;
  png_uint_32 unitsAcross = 0, unitsDown = 0;
  int unit = -1;
};

// Borrows the caller's string, which must outlive the decoding; `at` is the next byte to hand out.
struct PngSource {
  const std::string* bytes;
  std::size_t at = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in decodePng, so the copy below never reads
  // past the end of the string.
  if (source->at + count > source->bytes->size()) png_error(png, "short");
  std::memcpy(out, source->bytes->data() + source->at, count);
  source->at += count;
}

// The PNG as RGB, with its pHYs chunk.
DecodedPng decodePng(const std::string& bytes) {
  DecodedPng out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource source{&bytes};
  // An error in the libpng calls below comes back here with a nonzero value; the structs are freed
  // and the test is marked failed, but the caller still gets a DecodedPng.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "the PNG does not decode";
    return out;
  }
  png_set_read_fn(png, &source, readBytes);
  png_read_info(png, info);
  // Turns palette indices into three bytes a pixel. It must be asked for before
  // png_read_update_info, which applies it to the row layout; otherwise the rows would not match
  // the buffer sized below.
  png_set_palette_to_rgb(png);
  png_read_update_info(png, info);
  out.image.width = static_cast<int>(png_get_image_width(png, info));
  out.image.height = static_cast<int>(png_get_image_height(png, info));
  out.image.rgb.resize(static_cast<std::size_t>(out.image.width * out.image.height * 3));
  // libpng wants a pointer for each row; these all point into the one buffer, width x 3 bytes
  // apart, so a picture 720 wide has its second row at byte 2160.
  std::vector<png_bytep> rows(static_cast<std::size_t>(out.image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = out.image.rgb.data() + y * static_cast<std::size_t>(out.image.width) * 3;
  }
  png_read_image(png, rows.data());
  png_get_pHYs(png, info, &out.unitsAcross, &out.unitsDown, &out.unit);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

struct GifSource {
  const std::string* bytes;
  std::size_t at = 0;
};

// At the end of the data this returns fewer bytes than asked, which giflib takes as a read error,
// so a GIF cut short fails to decode. `at` never passes the size, so the subtraction cannot wrap.
int readGif(GifFileType* gif, GifByteType* out, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(count), source->bytes->size() - source->at);
  std::memcpy(out, source->bytes->data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

// Every frame of the GIF laid over the ones before, each through its own
// colour table or the global one: the pictures a viewer shows.
std::vector<RgbImage> decodeGif(const std::string& bytes) {
  GifSource source{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readGif, &error);
  std::vector<RgbImage> shown;
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "the GIF does not decode";
    if (gif != nullptr) DGifCloseFile(gif, &error);
    return shown;
  }
  // One canvas is kept through the whole loop: a frame that covers only part of the screen leaves
  // the earlier pixels around it.
  RgbImage canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  canvas.rgb.assign(static_cast<std::size_t>(canvas.width * canvas.height * 3), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& frame = gif->SavedImages[i];
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < frame.ImageDesc.Height; ++y) {
      for (int x = 0; x < frame.ImageDesc.Width; ++x) {
        const GifColorType c = map->Colors[frame.RasterBits[y * frame.ImageDesc.Width + x]];
        // The frame's own offset is added before the row is turned into bytes: on a canvas 720
        // wide, the first pixel of a frame at Left 8, Top 16 lands at (16 x 720 + 8) x 3 = 34584.
        const auto at = static_cast<std::size_t>(
            ((frame.ImageDesc.Top + y) * canvas.width + frame.ImageDesc.Left + x) * 3);
        canvas.rgb[at] = c.Red, canvas.rgb[at + 1] = c.Green, canvas.rgb[at + 2] = c.Blue;
      }
    }
    shown.push_back(canvas);
  }
  DGifCloseFile(gif, &error);
  return shown;
}

using AspectPictures = recorder::testing::RecordedShowSuite;

TEST_F(AspectPictures, TheDotsPngSaysItsPixelsAre27By20) {
  const DecodedPng png = decodePng(recorder::pngFile(recorder::lastPicture(recording(), font())));
  EXPECT_EQ(png.image.width, 720);
  EXPECT_EQ(png.image.height, 400);
  // pHYs counts pixels per unit, so the picture measures 720 / 27 by 400 / 20, or 26.67 by 20,
  // which is 4:3. The unknown unit makes the two numbers a ratio only.
  EXPECT_EQ(png.unitsAcross, 27u);
  EXPECT_EQ(png.unitsDown, 20u);
  EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN);
}

TEST_F(AspectPictures, The4By3PngIsTheLastFrameDrawnAsTheWindowDrawsIt) {
  const pixels::IndexedImage last = recorder::lastPicture(recording(), font());
  const DecodedPng png = decodePng(recorder::pngFile(last, PictureAspect::kMonitor));
  EXPECT_EQ(png.image, pixels::drawMonitorPicture(last, pixels::Look::kSharp, 720, 540));
  EXPECT_EQ(png.image.width, 720);
  EXPECT_EQ(png.image.height, 540);
  // Square pixels here: the 4:3 is already in the size, 720 by 540.
  EXPECT_EQ(png.unitsAcross, png.unitsDown);
  // In the crt look where its lines fit (3 times as big), and sharp where
  // they do not, as lookFallback says.
  const DecodedPng crt =
      decodePng(recorder::pngFile(last, PictureAspect::kMonitor, 3, pixels::Look::kCrt));
  EXPECT_EQ(crt.image, pixels::drawMonitorPicture(last, pixels::Look::kCrt, 2160, 1620));
  // Shows that the two looks differ at this size, so the check above could not pass on a sharp
  // picture.
  EXPECT_NE(crt.image, pixels::drawMonitorPicture(last, pixels::Look::kSharp, 2160, 1620));
  EXPECT_EQ(recorder::lookFallback(pixels::Look::kCrt, 3), std::nullopt);
  const DecodedPng small =
      decodePng(recorder::pngFile(last, PictureAspect::kMonitor, 2, pixels::Look::kCrt));
  // Twice as big gives 1080 rows for 400 lines, 2.7 rows a line, against 4.05 at three times; here
  // the crt look gives way to the sharp one.
  EXPECT_EQ(small.image, pixels::drawMonitorPicture(last, pixels::Look::kSharp, 1440, 1080));
  EXPECT_EQ(recorder::lookFallback(pixels::Look::kCrt, 2), pixels::crtFallbackMessage(400, 1080));
  EXPECT_EQ(recorder::lookFallback(pixels::Look::kSharp, 1), std::nullopt);
}

// A picture of the VGA's colours back as their palette values.
pixels::IndexedImage indexed(const RgbImage& image) {
  // Undoes the palette so that a decoded frame can go to drawMonitorPicture. Each colour must be
  // in the table, since a miss is not checked; a colour held twice comes back as its first index.
  pixels::IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  const auto& table = pixels::colourTable();
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    const pc::Rgb c{image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
    const auto found = std::find(table.begin(), table.end(), c);
    out.pixels.push_back(static_cast<std::uint8_t>(found - table.begin()));
  }
  return out;
}

TEST_F(AspectPictures, EachFrameOfThe4By3GifIsTheDotsGifsFrameScaled) {
  const std::vector<RgbImage> dots = decodeGif(recorder::gifFile(recording(), font()));
  const std::vector<RgbImage> scaled =
      decodeGif(recorder::gifFile(recording(), font(), PictureAspect::kMonitor));
  ASSERT_EQ(scaled.size(), dots.size());
  ASSERT_GT(scaled.size(), 10u);
  EXPECT_EQ(scaled.front().width, 720);
  EXPECT_EQ(scaled.front().height, 540);
  for (std::size_t i = 0; i < scaled.size(); ++i) {
    // The expected picture is drawn anew from the decoded dots frame, so the scaled GIF is checked
    // against the window's drawing. The equal counts asserted above keep dots[i] in range.
    ASSERT_EQ(scaled[i],
              pixels::drawMonitorPicture(indexed(dots[i]), pixels::Look::kSharp, 720, 540))
        << "frame " << i;
  }
}

// The crt look's shades are more than a GIF frame's 256 colours: each
// frame is the picture in that look with its colours shared out, none far
// from its own, most of them exact.
TEST_F(AspectPictures, EachFrameOfTheCrtGifIsTheDotsGifsFrameInTheCrtLook) {
  const std::vector<RgbImage> dots = decodeGif(recorder::gifFile(recording(), font()));
  const std::vector<RgbImage> crt = decodeGif(
      recorder::gifFile(recording(), font(), PictureAspect::kMonitor, 3, pixels::Look::kCrt));
  ASSERT_EQ(crt.size(), dots.size());
  for (std::size_t i = 0; i < crt.size(); ++i) {
    const RgbImage want =
        pixels::drawMonitorPicture(indexed(dots[i]), pixels::Look::kCrt, 2160, 1620);
    // The sizes must agree before the pixel loop, which uses offsets from `want` in both pictures.
    ASSERT_EQ(crt[i].width, want.width);
    ASSERT_EQ(crt[i].height, want.height);
    int worst = 0;
    std::size_t exact = 0;
    for (std::size_t at = 0; at < want.rgb.size(); at += 3) {
      // A pixel's distance is its largest channel difference: (85, 90, 250) against (85, 85, 255)
      // is 5, and only 0 counts as exact.
      int far = 0;
      for (std::size_t c = 0; c < 3; ++c)
        far = std::max(far, std::abs(crt[i].rgb[at + c] - want.rgb[at + c]));
      worst = std::max(worst, far);
      exact += far == 0 ? 1 : 0;
    }
    EXPECT_LE(worst, 15) << "frame " << i;
    // At least half the pixels are exact, written without a division: of 2160 x 1620 = 3499200
    // pixels, 1749600 or more.
    EXPECT_GE(exact * 2, want.rgb.size() / 3) << "frame " << i;
  }
}

TEST_F(AspectPictures, TheIconIsTheFirstFramesTitleCentredOnBlack) {
  const RgbImage icon = recorder::iconPicture(recording(), font());
  ASSERT_EQ(icon.width, 256);
  ASSERT_EQ(icon.height, 256);
  // The bounds start inside out, so the first pixel that is not black sets all four. A wholly
  // black icon would leave them so and pass the centring checks, but fail on the colours and the
  // width.
  int left = icon.width, right = -1, top = icon.height, bottom = -1;
  std::set<std::uint32_t> pure;  // colours of the palette's own, unmixed
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      const std::uint8_t* p = &icon.rgb[static_cast<std::size_t>((y * icon.width + x) * 3)];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
      // Blended edge colours go into the set as well; the test asks only that the three full
      // colours are among them.
      pure.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
  // The label's name in light blue, its web address in green, its e-mail
  // address in yellow, as the animation starts them.
  for (const std::uint32_t colour : {0x5555FFu, 0x00AA00u, 0xFFFF55u}) {
    EXPECT_TRUE(pure.count(colour)) << std::hex << colour;
  }
  // Centred, with a margin all round; as wide as the icon allows.
  EXPECT_NEAR(left, icon.width - 1 - right, 2);
  // Compares the empty rows above with those below: with bottom at 200, 256 - 1 - 200 = 55 rows
  // are left under the title, and top may differ from that by 2.
  EXPECT_NEAR(top, icon.height - 1 - bottom, 2);
  EXPECT_GT(left, 0);
  EXPECT_GT(right - left, 200);
}

}  // namespace
