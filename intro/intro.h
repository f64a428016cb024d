// INTRO: the show. One main routine that runs a fixed sequence of steps: the
// diagonal title animation, the key prompt, the credits page, the tone
// burst and the farewell line, then the end of the program.
#pragma once

#include "common/real.h"
#include "common/text.h"
#include "platform/pc.h"

namespace console {
class TextScreen;
class KeyboardInput;
}  // namespace console
namespace services {
class RandomSource;
class ToneGenerator;
}  // namespace services

namespace intro {

// How the show ends: the program frame's shutdown. It does not return.
class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  [[noreturn]] virtual void endProgram() = 0;
};

struct Services {
  console::TextScreen& screen;
  console::KeyboardInput& keyboard;
  services::RandomSource& random;
  services::ToneGenerator& tones;
  pc::Dos& dos;  // the time of day
  pc::Cpu& cpu;  // the empty loop passes of the busy-wait
  ProgramEnd& end;
};

class Intro {
 public:
  explicit Intro(const Services& services) : s_(services) {}

  // Every variable zero, every text empty.
  void reset();

  // The whole show; its last step ends the program.
  [[noreturn]] void mainRoutine();

  // The first half: screen set-up, animation, prompt, credits page.
  void titleAnimationAndCredits();
  // The second half: the tone burst and the farewell line (without the end).
  void toneBurstAndFarewell();

  // The module's variables, every number a single.
  common::Single frameCounter = 0;
  common::Single delayCounter = 0;
  common::TextValue keyText;
  common::Single roundCounter = 0;
  common::Single toneFrequency = 0;
  common::Single toneDuration = 0;

 private:
  void busyWait();

  Services s_;
};

}  // namespace intro
