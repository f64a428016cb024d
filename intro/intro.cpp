#include "intro/intro.h"

#include <cstdlib>

#include "console/keyboard_input.h"
#include "console/text_screen.h"
#include "intro/texts.h"
#include "services/random_source.h"
#include "services/time_of_day.h"
#include "services/tone_generator.h"

namespace intro {

namespace {

using common::compareReals;
using common::Extended;
using common::roundToInt16;
using common::Single;
using common::storeSingle;

// The real constants of the module, stored as singles.
constexpr Single kOne = 1;
constexpr Single kTwo = 2;
constexpr Single kFrameLimit = 20;
constexpr Single kDelayPasses = 10000;
constexpr Single kRoundLimit = 80;
constexpr Single kThousand = 1000;
constexpr Single kLowestTone = 37;

// A sum formed at extended precision and rounded when it is stored.
Single plus(Single a, Single b) {
  return storeSingle(Extended{a} + Extended{b});
}

}  // namespace

void Intro::reset() {
  frameCounter = delayCounter = roundCounter = toneFrequency = toneDuration = 0;
  keyText.clear();
}

void Intro::mainRoutine() {
  titleAnimationAndCredits();
  toneBurstAndFarewell();
  s_.end.endProgram();
  std::abort();  // endProgram ends the process; nothing comes back here
}

void Intro::busyWait() {
  // An empty counting loop: the only pacing between the frames, as fast as
  // the machine counts.
  delayCounter = kOne;
  while (compareReals(delayCounter, kDelayPasses) <= 0) {
    delayCounter = plus(delayCounter, kOne);
    s_.cpu.emptyLoopPass();
  }
}

void Intro::titleAnimationAndCredits() {
  using namespace texts;
  console::TextScreen& screen = s_.screen;

  screen.selectTextScreen(0, 0);
  screen.setScreenSize(80, 25);
  screen.clearScreen();

  // The animation: three lines slide down the diagonal, a row and a column
  // a frame, for frames 1 to 19.
  while (true) {
    frameCounter = plus(frameCounter, kOne);
    if (compareReals(frameCounter, kFrameLimit) == 0) break;
    screen.clearScreen();

    screen.setColors(9, 0);
    screen.moveCursor(roundToInt16(frameCounter), roundToInt16(frameCounter));
    screen.printLine(titleLabel);

    screen.setColors(2, 0);
    const Extended second = Extended{frameCounter} + Extended{kOne};
    screen.moveCursor(roundToInt16(second), roundToInt16(second));
    screen.printLine(webAddress);

    const Extended third = Extended{frameCounter} + Extended{kTwo};
    screen.moveCursor(roundToInt16(third), roundToInt16(third));
    screen.setColors(14, 0);
    screen.printLine(mailAddress);

    busyWait();
  }

  // The prompt, under the last frame.
  screen.setColors(15, 0);
  screen.printLine(emptyLine);
  screen.printLine(promptText);
  keyText = s_.keyboard.readChars(1);

  // The credits page.
  screen.clearScreen();
  for (const Text line : {authorCredit, emptyLine, labelName, emptyLine, streetLine, postcodeLine,
                          townLine, emptyLine, songsMailLine, emptyLine, normalMailLine, emptyLine,
                          emptyLine, noticeLine, emptyLine}) {
    screen.printLine(line);
  }
}

void Intro::toneBurstAndFarewell() {
  // 79 rounds of random tones, the generator seeded again from the clock in
  // every round.
  while (true) {
    roundCounter = plus(roundCounter, kOne);
    if (compareReals(roundCounter, kRoundLimit) == 0) break;
    s_.random.reseed(static_cast<double>(services::timeOfDay(s_.dos)));
    // The product is exact at extended precision; its floor is taken before
    // it is rounded to a single.
    toneFrequency =
        storeSingle(common::floorReal(Extended{s_.random.nextRandom()} * Extended{kThousand}));
    toneDuration = s_.random.nextRandom();
    if (compareReals(toneFrequency, kLowestTone) >= 0) {
      s_.tones.playTone(roundToInt16(toneFrequency), toneDuration);
    }
  }
  s_.screen.printLine(texts::farewellLine);
}

}  // namespace intro
