// Pictures for a terminal that speaks the kitty graphics protocol.
//
// A picture is sent as one image, its RGB bytes compressed with zlib
// (f=24, o=z) and in base64, in chunks of at most 4096 characters; it is
// placed at the cursor without moving it (C=1), and the terminal is asked
// for no answer (q=2), so that nothing comes back on the keyboard's input.
// Sending a new picture under the same image id replaces the one shown, in
// place. Bytes in, bytes out: no file descriptors, no clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace front::terminal {

class KittyImage {
 public:
  // The image id the show's picture is sent under.
  static constexpr std::uint32_t kShowImageId = 7001;

  // Appends to `out` what sends `rgb` (height rows of width RGB triples) as
  // image `id` and places it at the cursor.
  void append(const std::uint8_t* rgb, int width, int height, std::uint32_t id, std::string& out);

  // What deletes image `id` and its data: the terminal shows nothing of it.
  static std::string deletion(std::uint32_t id);

 private:
  std::vector<std::uint8_t> compressed_;
  std::string base64_;
};

// base64 (RFC 4648, with padding), appended to `out`.
void appendBase64(const std::uint8_t* bytes, std::size_t size, std::string& out);

}  // namespace front::terminal
