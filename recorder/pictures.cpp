#include "recorder/pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "recorder/refresh_timeline.h"

namespace recorder {

pixels::IndexedImage lastPicture(const Recording& recording, const pixels::Font& font) {
  pixels::IndexedImage image;
  if (recording.frames.empty()) return image;
  pixels::paintFrame(recording.frames.back(), font, pixels::BlinkPhase{true, true}, image);
  return image;
}

// --- PNG ----------------------------------------------------------------------

namespace {

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void pngFlush(png_structp) {}

[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// The libpng calls, apart from any C++ object, since an error jumps out of
// them. False when libpng reported an error.
bool encodePng(png_structp png, png_infop info, const pixels::IndexedImage& image,
               png_colorp palette, int colours, png_bytepp rows, std::string* out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, colours);
  png_write_info(png, info);
  png_write_rows(png, rows, static_cast<png_uint_32>(image.height));
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string pngFile(const pixels::IndexedImage& image) {
  std::vector<png_color> palette(pixels::kPaletteValues);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const pc::Rgb c = pixels::colourTable()[i];
    palette[i] = png_color{c.r, c.g, c.b};
  }
  // libpng takes the rows as writable pointers but only reads them.
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] =
        const_cast<png_bytep>(image.pixels.data() + y * static_cast<std::size_t>(image.width));
  }
  std::string out, error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngFail, pngWarn);
  if (png == nullptr) throw std::runtime_error("the PNG encoder failed to start");
  png_infop info = png_create_info_struct(png);
  const bool encoded =
      info != nullptr && encodePng(png, info, image, palette.data(),
                                   static_cast<int>(palette.size()), rows.data(), &out);
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!encoded) throw std::runtime_error("the PNG encoder failed: " + error);
  return out;
}

// --- GIF ----------------------------------------------------------------------

namespace {

int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

class GifEncoder {
 public:
  GifEncoder(int width, int height) : width_(width), height_(height) {
    int error = 0;
    gif_ = EGifOpen(&out_, gifWrite, &error);
    if (gif_ == nullptr) fail(error);
    EGifSetGifVersion(gif_, true);
    std::vector<GifColorType> colours(pixels::kPaletteValues);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const pc::Rgb c = pixels::colourTable()[i];
      colours[i] = GifColorType{c.r, c.g, c.b};
    }
    ColorMapObject* map = GifMakeMapObject(pixels::kPaletteValues, colours.data());
    if (map == nullptr) fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    const int put = EGifPutScreenDesc(gif_, width, height, 8, 0, map);
    GifFreeMapObject(map);
    check(put);
    // Loop for ever.
    static const GifByteType kApplication[] = "NETSCAPE2.0";
    static const GifByteType kLoop[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_, 11, kApplication));
    check(EGifPutExtensionBlock(gif_, 3, kLoop));
    check(EGifPutExtensionTrailer(gif_));
  }
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;
  ~GifEncoder() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  // One frame: what differs from the frame before (all of the first), kept
  // on screen for `delay` hundredths.
  void frame(const pixels::IndexedImage& image, std::int64_t delay) {
    int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
    if (previous_) {
      if (!changedBox(*previous_, image, left, top, right, bottom)) {
        left = top = right = bottom = 0;  // nothing changed: one pixel, the same again
      }
    }
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(std::clamp<std::int64_t>(delay, 0, 65535));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
    const int w = right - left + 1, h = bottom - top + 1;
    check(EGifPutImageDesc(gif_, left, top, w, h, false, nullptr));
    line_.resize(static_cast<std::size_t>(w));
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x)
        line_[static_cast<std::size_t>(x - left)] = image.at(x, y);
      check(EGifPutLine(gif_, line_.data(), w));
    }
    previous_ = image;
  }

  std::string finish() {
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed != GIF_OK) fail(error);
    return std::move(out_);
  }

 private:
  // The smallest box holding every pixel that differs; false when none does.
  static bool changedBox(const pixels::IndexedImage& a, const pixels::IndexedImage& b, int& left,
                         int& top, int& right, int& bottom) {
    const auto w = static_cast<std::size_t>(a.width);
    const auto row = [w](const pixels::IndexedImage& image, int y) {
      return image.pixels.data() + static_cast<std::size_t>(y) * w;
    };
    top = 0;
    while (top < a.height && std::memcmp(row(a, top), row(b, top), w) == 0) ++top;
    if (top == a.height) return false;
    bottom = a.height - 1;
    while (std::memcmp(row(a, bottom), row(b, bottom), w) == 0) --bottom;
    left = a.width;
    right = -1;
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* p = row(a, y);
      const std::uint8_t* q = row(b, y);
      for (int x = 0; x < left; ++x) {
        if (p[x] != q[x]) {
          left = x;
          break;
        }
      }
      for (int x = a.width - 1; x > right; --x) {
        if (p[x] != q[x]) {
          right = x;
          break;
        }
      }
    }
    return true;
  }
  void check(int result) {
    if (result != GIF_OK) fail(gif_ != nullptr ? gif_->Error : 0);
  }
  [[noreturn]] static void fail(int error) {
    const char* text = GifErrorString(error);
    throw std::runtime_error(std::string("the GIF encoder failed: ") +
                             (text != nullptr ? text : "unknown error"));
  }

  int width_, height_;
  std::string out_;
  GifFileType* gif_ = nullptr;
  std::optional<pixels::IndexedImage> previous_;
  std::vector<GifByteType> line_;
};

bool hasBlinkingText(const pc::VideoFrame& frame) {
  if (!frame.blinkEnabled) return false;
  const int count = std::clamp(frame.columns, 0, pc::VideoFrame::kMaxColumns) *
                    std::clamp(frame.rows, 0, pc::VideoFrame::kMaxRows);
  for (int i = 0; i < count; ++i) {
    if ((frame.cells[static_cast<std::size_t>(i)].attribute & 0x80) != 0) return true;
  }
  return false;
}

}  // namespace

std::string gifFile(const Recording& recording, const pixels::Font& font) {
  if (recording.frames.empty()) throw std::runtime_error("nothing was recorded");
  const std::vector<ShownFrame> shown = shownFrames(recording.frames);
  const std::int64_t holdEnd =
      std::max(refreshAtOrAfter(recording.end), shown.back().first) + kFinalHoldRefreshes;

  std::optional<GifEncoder> encoder;
  pixels::IndexedImage pending, candidate;
  std::int64_t pendingStart = 0;
  bool havePending = false;
  // A change becomes a GIF frame once the next change (or the end) tells
  // how long it stays.
  const auto settle = [&](std::int64_t until) {
    const std::int64_t delay = refreshCentiseconds(until) - refreshCentiseconds(pendingStart);
    if (!encoder) encoder.emplace(pending.width, pending.height);
    encoder->frame(pending, delay);
  };
  const auto offer = [&](std::int64_t refresh) {
    if (havePending && candidate == pending) return;
    if (havePending) {
      if (refreshCentiseconds(refresh) - refreshCentiseconds(pendingStart) < 2) {
        // Too short to be shown: the next image takes its place and start.
        std::swap(pending, candidate);
        return;
      }
      settle(refresh);
    }
    std::swap(pending, candidate);
    pendingStart = refresh;
    havePending = true;
  };

  for (std::size_t i = 0; i < shown.size(); ++i) {
    const pc::VideoFrame& frame = recording.frames[shown[i].frame];
    const std::int64_t from = shown[i].first;
    const std::int64_t to = i + 1 < shown.size() ? shown[i + 1].first : holdEnd;
    // Within one frame the picture changes only with the blink cycles.
    std::int64_t step = 0;
    if (frame.cursorVisible) {
      step = pixels::kCursorBlinkHalfPeriod;
    } else if (hasBlinkingText(frame)) {
      step = pixels::kTextBlinkHalfPeriod;
    }
    std::int64_t refresh = from;
    while (refresh < to) {
      pixels::paintFrame(frame, font, pixels::blinkPhaseAtRefresh(refresh), candidate);
      offer(refresh);
      if (step == 0) break;
      refresh = (refresh / step + 1) * step;
    }
  }
  if (havePending) settle(holdEnd);
  return encoder->finish();
}

}  // namespace recorder
