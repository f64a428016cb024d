#include "recorder/pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "recorder/refresh_times.h"

namespace recorder {

namespace {

void checkScale(int scale) {
  if (scale < 1 || scale > kLargestPictureScale) {
    throw std::invalid_argument("a picture's scale is 1 to " +
                                std::to_string(kLargestPictureScale) + ", not " +
                                std::to_string(scale));
  }
}

}  // namespace

pixels::Size monitorPictureSize(int width, int height, int scale) {
  checkScale(scale);
  const pixels::Size size = pixels::monitorSize(width, height);
  return pixels::Size{size.width * scale, size.height * scale};
}

pixels::MonitorPicture monitorDrawing(int width, int height, int scale, pixels::Look look) {
  const pixels::Size size = monitorPictureSize(width, height, scale);
  return pixels::MonitorPicture(look, width, height, size.width, size.height);
}

pixels::RgbImage monitorPicture(const pixels::IndexedImage& image, int scale, pixels::Look look) {
  pixels::MonitorPicture drawing = monitorDrawing(image.width, image.height, scale, look);
  pixels::RgbImage out;
  drawing.draw(image, out);
  return out;
}

std::optional<std::string> lookFallback(pixels::Look look, int scale) {
  constexpr int kWidth = 720, kHeight = 400;  // the text screen's dots
  const pixels::Size size = monitorPictureSize(kWidth, kHeight, scale);
  if (look != pixels::Look::kCrt || pixels::crtFits(kHeight, size.height)) return std::nullopt;
  return pixels::crtFallbackMessage(kHeight, size.height);
}

pixels::IndexedImage enlargedDots(const pixels::IndexedImage& image, int scale) {
  checkScale(scale);
  pixels::IndexedImage out;
  out.width = image.width * scale;
  out.height = image.height * scale;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  auto to = out.pixels.begin();
  for (int y = 0; y < out.height; ++y) {
    // Division rounds down, so at scale 3 columns 0 to 2 read dot 0 and columns 3 to 5 read dot 1;
    // rows work alike. The iterator relies on the pixels being stored row by row.
    for (int x = 0; x < out.width; ++x) *to++ = image.at(x / scale, y / scale);
  }
  return out;
}

pixels::IndexedImage lastPicture(const pc::VideoFrame& frame, const pixels::Font& font) {
  pixels::IndexedImage image;
  pixels::paintFrame(frame, font, pixels::BlinkPhase{true, true}, image);
  return image;
}

pixels::IndexedImage lastPicture(const Recording& recording, const pixels::Font& font) {
  if (recording.frames.empty()) return pixels::IndexedImage{};
  return lastPicture(recording.frames.back(), font);
}

LastPictureWriter::LastPictureWriter(ByteSink& out, const pixels::Font& font, PictureAspect aspect,
                                     int scale, pixels::Look look)
    : out_(out), font_(font), aspect_(aspect), scale_(scale), look_(look) {
  checkScale(scale);
}

void LastPictureWriter::end(const ShowEnd& end) {
  const pixels::IndexedImage image =
      end.lastFrame != nullptr ? lastPicture(*end.lastFrame, font_) : pixels::IndexedImage{};
  out_.write(pngFile(image, aspect_, scale_, look_));
}

// --- PNG ----------------------------------------------------------------------

namespace {

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void pngFlush(png_structp) {}

// Keeps the message for writePng to throw, then jumps to the setjmp in encodePng, because libpng's
// error handler must not return.
[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// What a PNG holds: its size and colour type, the palette of a palette
// image, and the pixels per unit across and down (pHYs).
struct PngLayout {
  int width = 0;
  int height = 0;
  int colourType = PNG_COLOR_TYPE_PALETTE;
  // Not owned: the colours must stay alive until writePng returns. Null leaves the palette chunk
  // out.
  png_colorp palette = nullptr;
  int colours = 0;
  png_uint_32 unitsAcross = 1;
  png_uint_32 unitsDown = 1;
};

// The libpng calls, apart from any C++ object, since an error jumps out of
// them. False when libpng reported an error.
bool encodePng(png_structp png, png_infop info, const PngLayout& layout, png_bytepp rows,
               std::string* out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), 8, layout.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.palette != nullptr) png_set_PLTE(png, info, layout.palette, layout.colours);
  png_set_pHYs(png, info, layout.unitsAcross, layout.unitsDown, PNG_RESOLUTION_UNKNOWN);
  // Writes the chunks that come before the pixels, so size, palette and pHYs must be set by now.
  png_write_info(png, info);
  png_write_rows(png, rows, static_cast<png_uint_32>(layout.height));
  png_write_end(png, info);
  return true;
}

std::string writePng(const PngLayout& layout, const std::uint8_t* pixels, std::size_t rowBytes) {
  // libpng takes the rows as writable pointers but only reads them.
  std::vector<png_bytep> rows(static_cast<std::size_t>(layout.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // Rows lie end to end: in an RGB picture 720 wide, rowBytes is 2160 and row 2 starts at byte
    // 4320.
    rows[y] = const_cast<png_bytep>(pixels + y * rowBytes);
  }
  std::string out, error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngFail, pngWarn);
  if (png == nullptr) throw std::runtime_error("the PNG encoder failed to start");
  png_infop info = png_create_info_struct(png);
  const bool encoded = info != nullptr && encodePng(png, info, layout, rows.data(), &out);
  // Freed on success and failure alike, before the throw below. After a failure `out` may hold
  // part of a file and is dropped.
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!encoded) throw std::runtime_error("the PNG encoder failed: " + error);
  return out;
}

}  // namespace

std::string pngFile(const pixels::IndexedImage& image) {
  std::vector<png_color> palette(pixels::kPaletteValues);
  // Entry i is colour i of the table, so the image's bytes can be written unchanged as palette
  // indexes.
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const pc::Rgb c = pixels::colourTable()[i];
    palette[i] = png_color{c.r, c.g, c.b};
  }
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.palette = palette.data();
  layout.colours = static_cast<int>(palette.size());
  // The monitor shows the 720 x 400 dots at 4:3, so a dot is
  // (4 / 3) / (720 / 400) = 20/27 (0.74) as wide as it is tall: 27 dots to
  // the unit across for every 20 down (x / y = 1.35).
  layout.unitsAcross = 27;
  layout.unitsDown = 20;
  return writePng(layout, image.pixels.data(), static_cast<std::size_t>(image.width));
}

std::string pngFile(const pixels::RgbImage& image) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.colourType = PNG_COLOR_TYPE_RGB;
  return writePng(layout, image.rgb.data(), static_cast<std::size_t>(image.width) * 3);
}

std::string pngFile(const pixels::IndexedImage& image, PictureAspect aspect, int scale,
                    pixels::Look look) {
  if (aspect == PictureAspect::kMonitor) return pngFile(monitorPicture(image, scale, look));
  if (scale != 1) return pngFile(enlargedDots(image, scale));
  return pngFile(image);
}

// --- GIF ----------------------------------------------------------------------

namespace {

int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  // giflib takes any other count as a failed write.
  return length;
}

class GifEncoder {
 public:
  GifEncoder(int width, int height) : width_(width), height_(height) {
    int error = 0;
    gif_ = EGifOpen(&out_, gifWrite, &error);
    if (gif_ == nullptr) fail(error);
    // Chooses GIF89a, which the extensions below need. The version goes out with the screen
    // descriptor, so it must be set first.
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
  // gif_ holds the address of out_, so the encoder must stay where it was built.
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;
  ~GifEncoder() {
    // Null after finish(), so the file is not closed twice. The result is ignored, as a destructor
    // must not throw.
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  // One frame: what differs from the frame before (all of the first), kept
  // on screen for `delay` hundredths.
  void frame(const pixels::IndexedImage& image, std::int64_t delay) {
    int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
    if (previous_) {
      // An unchanged picture can come: A is written, B lasts 1 hundredth and is replaced by A
      // again. A frame is still needed to carry the delay.
      if (!changedBox(previous_->pixels.data(), image.pixels.data(), 1, left, top, right, bottom)) {
        left = top = right = bottom = 0;  // nothing changed: one pixel, the same again
      }
    }
    // The control extension applies to the image that follows it, so it must come first.
    putControl(delay);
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

  // The same for a picture of any colours: what differs gets a colour table
  // of its own (the colours it holds, in the order they first come).
  void frame(const pixels::RgbImage& image, std::int64_t delay) {
    int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
    if (previousRgb_) {
      if (!changedBox(previousRgb_->rgb.data(), image.rgb.data(), 3, left, top, right, bottom)) {
        left = top = right = bottom = 0;
      }
    }
    const int w = right - left + 1, h = bottom - top + 1;
    std::vector<GifColorType> colours;
    std::vector<GifByteType> box(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // The colours exactly where there are at most 256 (the sharp look's
    // mixes); else (the crt look's shades) each channel's lowest bits are
    // dropped, one more at a time, until at most 256 are left, each shown as
    // the mean of the colours it stands for.
    for (int dropped = 0; !tabulate(image, left, top, w, h, dropped, colours, box); ++dropped) {
    }
    // A colour table has a power of two entries, at least two.
    std::size_t entries = 2;
    while (entries < colours.size()) entries *= 2;
    colours.resize(entries, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries), colours.data());
    if (map == nullptr) fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    putControl(delay);
    const int put = EGifPutImageDesc(gif_, left, top, w, h, false, map);
    GifFreeMapObject(map);
    check(put);
    for (int y = 0; y < h; ++y) {
      check(EGifPutLine(gif_,
                        box.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), w));
    }
    previousRgb_ = image;
  }

  // The bytes made since the last take.
  std::string take() {
    std::string bytes = std::move(out_);
    out_.clear();
    return bytes;
  }

  std::string finish() {
    int error = 0;
    // Closing writes the GIF's end mark through gifWrite, so out_ is complete only after this.
    // gif_ is cleared before fail() can throw, which keeps the destructor from closing again.
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed != GIF_OK) fail(error);
    return std::move(out_);
  }

 private:
  // The colour table and the indices of the box of `image` at (left, top),
  // w x h, its channels' lowest `dropped` bits dropped; false when that
  // leaves over 256 colours.
  bool tabulate(const pixels::RgbImage& image, int left, int top, int w, int h, int dropped,
                std::vector<GifColorType>& colours, std::vector<GifByteType>& box) {
    struct Sum {
      std::uint64_t r = 0, g = 0, b = 0, count = 0;
    };
    std::vector<Sum> sums;
    std::unordered_map<std::uint32_t, GifByteType> index;
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << dropped);
    std::size_t at = 0;
    for (int y = top; y < top + h; ++y) {
      const std::uint8_t* p =
          image.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                              static_cast<std::size_t>(left)) *
                                 3;
      for (int x = 0; x < w; ++x, p += 3) {
        const std::uint32_t rgb = static_cast<std::uint32_t>(p[0] & mask) << 16 |
                                  static_cast<std::uint32_t>(p[1] & mask) << 8 |
                                  static_cast<std::uint32_t>(p[2] & mask);
        auto found = index.find(rgb);
        if (found == index.end()) {
          if (sums.size() == 256) return false;
          found = index.emplace(rgb, static_cast<GifByteType>(sums.size())).first;
          sums.emplace_back();
        }
        Sum& sum = sums[found->second];
        sum.r += p[0], sum.g += p[1], sum.b += p[2], ++sum.count;
        box[at++] = found->second;
      }
    }
    colours.clear();
    for (const Sum& sum : sums) {
      const auto mean = [&sum](std::uint64_t total) {
        return static_cast<GifByteType>((total + sum.count / 2) / sum.count);
      };
      colours.push_back(GifColorType{mean(sum.r), mean(sum.g), mean(sum.b)});
    }
    return true;
  }

  // The frame's delay in hundredths, as its graphic control extension.
  void putControl(std::int64_t delay) {
    GraphicsControlBlock control{};
    // Leaves the earlier picture on screen; without this, a frame holding just a box would lose
    // what surrounds it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    // The field has 16 bits, so 70000 hundredths are written as 65535.
    control.DelayTime = static_cast<int>(std::clamp<std::int64_t>(delay, 0, 65535));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  }

  // The smallest box holding every pixel that differs between two pictures
  // of the encoder's size, `bytes` to a pixel; false when none does.
  bool changedBox(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, int& left,
                  int& top, int& right, int& bottom) const {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * bytes;
    const auto row = [rowBytes](const std::uint8_t* image, int y) {
      return image + static_cast<std::size_t>(y) * rowBytes;
    };
    const auto differs = [bytes](const std::uint8_t* p, const std::uint8_t* q, int x) {
      const std::size_t at = static_cast<std::size_t>(x) * bytes;
      return std::memcmp(p + at, q + at, bytes) != 0;
    };
    top = 0;
    while (top < height_ && std::memcmp(row(a, top), row(b, top), rowBytes) == 0) ++top;
    if (top == height_) return false;
    // Row `top` is known to differ, so the walk up ends there at the latest and needs no bound.
    bottom = height_ - 1;
    while (std::memcmp(row(a, bottom), row(b, bottom), rowBytes) == 0) --bottom;
    // Starts as an empty box, inside out. Each row is searched only beyond the edges found so far:
    // once left is 100, later rows test just columns 0 to 99 on that side.
    left = width_;
    right = -1;
    for (int y = top; y <= bottom; ++y) {
      const std::uint8_t* p = row(a, y);
      const std::uint8_t* q = row(b, y);
      for (int x = 0; x < left; ++x) {
        if (differs(p, q, x)) {
          left = x;
          break;
        }
      }
      for (int x = width_ - 1; x > right; --x) {
        if (differs(p, q, x)) {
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
  std::optional<pixels::RgbImage> previousRgb_;
  std::vector<GifByteType> line_;
};

}  // namespace

struct GifWriter::State {
  State(ByteSink& sink, const pixels::Font& f, PictureAspect a, int sc, pixels::Look l)
      : out(sink), font(f), aspect(a), scale(sc), look(l) {}

  // What the encoder has made so far, on to the sink.
  void drain() {
    if (encoder) out.write(encoder->take());
  }

  // A change becomes a GIF frame once the next change (or the end) tells
  // how long it stays.
  void settle(std::int64_t until) {
    const std::int64_t delay = refreshCentiseconds(until) - refreshCentiseconds(pendingStart);
    if (aspect == PictureAspect::kMonitor) {
      if (!drawing || drawing->sourceWidth() != pending.width ||
          drawing->sourceHeight() != pending.height) {
        drawing.emplace(monitorDrawing(pending.width, pending.height, scale, look));
      }
      drawing->draw(pending, scaled);
      if (!encoder) encoder.emplace(scaled.width, scaled.height);
      encoder->frame(scaled, delay);
    } else if (scale != 1) {
      const pixels::IndexedImage enlarged = enlargedDots(pending, scale);
      if (!encoder) encoder.emplace(enlarged.width, enlarged.height);
      encoder->frame(enlarged, delay);
    } else {
      if (!encoder) encoder.emplace(pending.width, pending.height);
      encoder->frame(pending, delay);
    }
    drain();
  }

  void offer(std::int64_t refresh) {
    if (havePending && candidate == pending) {
      alsoPending.push_back(candidateDrawn);
      return;
    }
    alsoPending.clear();
    if (havePending) {
      if (refreshCentiseconds(refresh) - refreshCentiseconds(pendingStart) < 2) {
        // Too short to be shown: the next image takes its place and start.
        std::swap(pending, candidate);
        std::swap(pendingDrawn, candidateDrawn);
        return;
      }
      settle(refresh);
    }
    std::swap(pending, candidate);
    std::swap(pendingDrawn, candidateDrawn);
    pendingStart = refresh;
    havePending = true;
  }

  // The frame shown now, from its first refresh up to `to`: within one
  // frame the picture changes only with the blink cycles.
  void paintUntil(std::int64_t to) {
    const bool blinking = frame->hasBlinkingText();
    std::int64_t step = 0;
    if (frame->cursorVisible) {
      step = pixels::kCursorBlinkHalfPeriod;
    } else if (blinking) {
      step = pixels::kTextBlinkHalfPeriod;
    }
    std::int64_t refresh = from;
    while (refresh < to) {
      // What the pending picture was painted from, or was found to paint
      // the same, is not painted again.
      const pixels::BlinkPhase phase = pixels::blinkPhaseAtRefresh(refresh);
      const Drawn drawn{frameNumber, !blinking || phase.textVisible,
                        !frame->cursorVisible || phase.cursorVisible};
      if (!havePending ||
          (drawn != pendingDrawn &&
           std::find(alsoPending.begin(), alsoPending.end(), drawn) == alsoPending.end())) {
        pixels::paintFrame(*frame, font, phase, candidate);
        candidateDrawn = drawn;
        offer(refresh);
      }
      if (step == 0) break;
      refresh = (refresh / step + 1) * step;
    }
  }

  ByteSink& out;
  const pixels::Font& font;
  PictureAspect aspect;
  int scale;
  pixels::Look look;
  std::optional<GifEncoder> encoder;
  std::optional<pixels::MonitorPicture> drawing;
  pixels::RgbImage scaled;
  pixels::IndexedImage pending, candidate;
  // What an image was painted from: the frame (counted as shown) and the
  // halves of the blink cycles that change its picture.
  struct Drawn {
    std::uint64_t frame = 0;
    bool textOn = true;
    bool cursorOn = true;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  Drawn pendingDrawn, candidateDrawn;
  std::vector<Drawn> alsoPending;  // painted, and found the same as pending (a few)
  std::int64_t pendingStart = 0;
  bool havePending = false;
  std::unique_ptr<pc::VideoFrame> frame;  // the frame shown now, from refresh `from`
  std::uint64_t frameNumber = 0;
  std::int64_t from = 0;
};

GifWriter::GifWriter(ByteSink& out, const pixels::Font& font, PictureAspect aspect, int scale,
                     pixels::Look look) {
  checkScale(scale);
  state_ = std::make_unique<State>(out, font, aspect, scale, look);
}

GifWriter::~GifWriter() = default;

void GifWriter::frameShown(std::int64_t refresh, pc::Clocks, const pc::VideoFrame& frame) {
  State& s = *state_;
  if (s.frame == nullptr) {
    s.frame = std::make_unique<pc::VideoFrame>();
  } else {
    s.paintUntil(refresh);
  }
  *s.frame = frame;
  ++s.frameNumber;
  s.alsoPending.clear();  // of the frames before
  s.from = refresh;
}

void GifWriter::end(const ShowEnd& end) {
  State& s = *state_;
  if (s.frame == nullptr) throw std::runtime_error("nothing was recorded");
  const std::int64_t holdEnd = end.lastRefresh + kFinalHoldRefreshes;
  s.paintUntil(holdEnd);
  if (s.havePending) s.settle(holdEnd);
  s.out.write(s.encoder->finish());
}

std::string gifFile(const Recording& recording, const pixels::Font& font, PictureAspect aspect,
                    int scale, pixels::Look look) {
  StringSink out;
  GifWriter writer(out, font, aspect, scale, look);
  replayRecording(recording, writer);
  return std::move(out.bytes());
}

// --- The icon -----------------------------------------------------------------

namespace {

bool hasText(const pc::VideoFrame& frame) {
  // Clamped so that a count outside the cell array cannot index past it.
  for (int row = 0; row < std::clamp(frame.rows, 0, pc::VideoFrame::kMaxRows); ++row) {
    for (int column = 0; column < std::clamp(frame.columns, 0, pc::VideoFrame::kMaxColumns);
         ++column) {
      const std::uint8_t c = frame.cell(row, column).character;
      if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
    }
  }
  return false;
}

}  // namespace

pixels::RgbImage iconPicture(const Recording& recording, const pixels::Font& font, int size) {
  const auto first = std::find_if(recording.frames.begin(), recording.frames.end(), hasText);
  if (first == recording.frames.end()) {
    throw std::runtime_error("the recording has no frame with text for the icon");
  }
  return iconPicture(*first, font, size);
}

IconWriter::IconWriter(ByteSink& out, const pixels::Font& font) : out_(out), font_(font) {}

void IconWriter::framePublished(const pc::VideoFrame& frame) {
  if (first_ == nullptr && hasText(frame)) first_ = std::make_unique<pc::VideoFrame>(frame);
}

void IconWriter::end(const ShowEnd&) {
  if (first_ == nullptr) {
    throw std::runtime_error("the recording has no frame with text for the icon");
  }
  out_.write(pngFile(iconPicture(*first_, font_)));
}

pixels::RgbImage iconPicture(const pc::VideoFrame& first, const pixels::Font& font, int size) {
  // The cursor is no part of the title.
  pixels::IndexedImage image;
  pixels::paintFrame(first, font, pixels::BlinkPhase{true, false}, image);

  // The box of the lit dots, and a margin of half a cell around it.
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  constexpr int kMargin = 8;
  pixels::IndexedImage title;
  title.width = right - left + 1 + 2 * kMargin;
  title.height = bottom - top + 1 + 2 * kMargin;
  title.pixels.assign(
      static_cast<std::size_t>(title.width) * static_cast<std::size_t>(title.height), 0);
  for (int y = top; y <= bottom; ++y) {
    const auto from = image.pixels.begin() + y * image.width;
    std::copy(from + left, from + right + 1,
              title.pixels.begin() + (y - top + kMargin) * title.width + kMargin);
  }

  // As the monitor showed it, a dot 20/27 as wide as it is tall, as large
  // as fits.
  const std::int64_t across = std::int64_t{title.width} * 20,
                     down = std::int64_t{title.height} * 27;
  int width = size, height = size;
  if (across >= down) {
    height = std::max<int>(1, static_cast<int>((size * down + across / 2) / across));
  } else {
    width = std::max<int>(1, static_cast<int>((size * across + down / 2) / down));
  }
  const int scale = std::max(1, std::min(width / title.width, height / title.height));
  const pixels::RgbImage scaled = pixels::scaleSharpBilinear(title, scale, width, height);

  pixels::RgbImage icon;
  icon.width = icon.height = size;
  icon.rgb.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, 0);
  const int x0 = (size - width) / 2, y0 = (size - height) / 2;
  for (int y = 0; y < height; ++y) {
    std::copy_n(scaled.rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3, width * 3,
                icon.rgb.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * size + x0) * 3);
  }
  return icon;
}

}  // namespace recorder
