// libFuzzer target for the key decoder: any bytes, at any pace, are taken
// whole (no crash, no hang, every byte consumed), in each character set, and
// every key they make goes to its keystroke through front/keys as the tty's
// keys take it. Fed without a pause, the decoder gives what decodeKey gives
// over all the bytes at once: a sequence longer than the decoder keeps is
// dropped as a whole just as one it keeps is.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target key_decoder_fuzz
//   build/fuzz/front/terminal/key_decoder_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "front/keys/keystrokes.h"
#include "front/terminal/key_decoder.h"

namespace {

using front::terminal::CharacterSet;
using front::terminal::decodeKey;
using front::terminal::DecodeStep;
using front::terminal::KeyDecoder;
using pc::Keystroke;

// What came of the bytes: for each key or ignored sequence, whether it was
// a key, which, and its keystroke.
struct Outcome {
  bool isKey;
  front::keys::KeyInput key;
  std::optional<pc::Keystroke> stroke;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(bool isKey, const front::keys::KeyInput& key) {
  return Outcome{isKey, key, isKey ? front::keys::keystrokeFor(key) : std::nullopt};
}

void check(std::span<const std::uint8_t> data, const CharacterSet& set) {
  // The bytes as they stand, the escape timeout passed: each step takes at
  // least one byte and no more than there are.
  std::vector<Outcome> whole;
  std::span<const std::uint8_t> rest = data;
  while (!rest.empty()) {
    const DecodeStep step = decodeKey(rest, true, set);
    if (step.kind == DecodeStep::Kind::kNeedMore) __builtin_trap();
    if (step.length == 0 || step.length > rest.size()) __builtin_trap();
    whole.push_back(outcomeOf(step.kind == DecodeStep::Kind::kKey, step.key));
    rest = rest.subspan(step.length);
  }

  // The same bytes arriving one by one without a pause, then silence.
  std::vector<Outcome> streamed;
  KeyDecoder unpaused(set);
  for (const std::uint8_t byte : data) {
    unpaused.push(byte, 0);
    while (const auto r = unpaused.next(0)) streamed.push_back(outcomeOf(r->isKey, r->key));
  }
  while (const auto r = unpaused.next(KeyDecoder::kEscapeTimeoutMs)) {
    streamed.push_back(outcomeOf(r->isKey, r->key));
  }
  if (unpaused.pending()) __builtin_trap();
  if (streamed != whole) __builtin_trap();

  // The same bytes again; a byte's low bits say how long the terminal was
  // silent before it (0 to 70 ms, across the timeout).
  KeyDecoder decoder(set);
  std::int64_t now = 0;
  std::size_t results = 0;
  for (const std::uint8_t byte : data) {
    now += (byte & 7) * 10;
    while (decoder.next(now)) ++results;
    decoder.push(byte, now);
    while (decoder.next(now)) ++results;
    if (const auto deadline = decoder.deadline(); deadline && *deadline <= now - 1) {
      // A deadline in the past must resolve at once.
      if (!decoder.next(now) && decoder.pending()) __builtin_trap();
      ++results;
    }
  }
  if (const auto deadline = decoder.deadline()) {
    while (decoder.next(*deadline)) ++results;
  }
  if (decoder.pending()) __builtin_trap();      // every byte consumed
  if (results > data.size()) __builtin_trap();  // each result took a byte at least
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CharacterSet kSets[] = {CharacterSet::utf8(), CharacterSet::latin1(),
                                       CharacterSet::latin9(), CharacterSet::ascii()};
  for (const CharacterSet& set : kSets) check(std::span(data, size), set);
  return 0;
}
