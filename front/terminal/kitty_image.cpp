#include "front/terminal/kitty_image.h"

#include <zlib.h>

#include <stdexcept>

namespace front::terminal {

namespace {

// The protocol's largest chunk of base64 in one escape sequence.
constexpr std::size_t kChunk = 4096;

}  // namespace

void appendBase64(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                            std::uint32_t{bytes[i + 2]};
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t v =
        std::uint32_t{bytes[i]} << 16 | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += two ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
}

void KittyImage::append(const std::uint8_t* rgb, int width, int height, std::uint32_t id,
                        std::string& out) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("a picture without pixels");
  const uLong size = static_cast<uLong>(width) * static_cast<uLong>(height) * 3;
  uLongf packed = compressBound(size);
  compressed_.resize(packed);
  // zlib's default level: half the bytes of the fastest (about 6 KB for a
  // 720 x 400 frame of the show against 11 KB) for 1 ms more a frame; the
  // bytes are what a terminal over a network waits for.
  if (compress2(compressed_.data(), &packed, rgb, size, 6) != Z_OK) {
    throw std::runtime_error("zlib could not compress a picture");
  }
  base64_.clear();
  appendBase64(compressed_.data(), packed, base64_);
  const std::string head = "\x1b_Ga=T,f=24,o=z,s=" + std::to_string(width) +
                           ",v=" + std::to_string(height) + ",i=" + std::to_string(id) +
                           ",p=1,C=1,q=2";
  for (std::size_t at = 0; at < base64_.size(); at += kChunk) {
    const bool more = at + kChunk < base64_.size();
    if (at == 0) {
      out += head;
      out += more ? ",m=1;" : ";";
    } else {
      out += more ? "\x1b_Gm=1,q=2;" : "\x1b_Gm=0,q=2;";
    }
    out.append(base64_, at, kChunk);
    out += "\x1b\\";
  }
}

std::string KittyImage::deletion(std::uint32_t id) {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

}  // namespace front::terminal
