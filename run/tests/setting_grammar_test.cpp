/*
 * Checks the setting readers against tables of texts, each row holding the text, the value
 * expected and the exact problem phrase. A good row has a value and an empty problem, a bad row
 * the reverse, and both halves are compared for every row. The phrases are compared letter for
 * letter, so rewording one in the grammar means changing it here as well. A second test covers the
 * program name taken from argv[0].
 */
#include "run/setting_grammar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The timer clocks in one second, in hertz despite the look of the name, so the delays below can
// be written as multiples of it.
constexpr pc::Clocks kHz = pc::kTimerInputHz;

// Each setting's good values with what they mean, and bad ones with the
// line that says why.
TEST(SettingGrammar, ReadsGoodValuesAndSaysWhyABadOneIsNot) {
  // An empty {} means no value, which differs from the 0 that midnight gives. The bad rows fail at
  // different steps: "24:00:00.00" has the right form but is out of range, "12:00:00.5" has 10
  // characters, "12-00-00" has the length but no colons, and "+1:00:00" passes both and is stopped
  // only by the digit check.
  const struct {
    std::string text;
    std::optional<std::uint32_t> hundredths;
    std::string problem;
  } times[] = {
      {"00:00:00", 0, ""},
      {"12:00:00.00", 4'320'000, ""},
      {"23:59:59.99", 8'639'999, ""},
      {"07:05:03.04", ((7 * 60 + 5) * 60 + 3) * 100 + 4, ""},
      {"24:00:00.00", {}, "'24:00:00.00' is not a time of day (00:00:00.00 to 23:59:59.99)"},
      {"12:60:00", {}, "'12:60:00' is not a time of day (00:00:00.00 to 23:59:59.99)"},
      {"12:00:60", {}, "'12:00:60' is not a time of day (00:00:00.00 to 23:59:59.99)"},
      {"noon", {}, "'noon' is not a time of day of the form HH:MM:SS.hh"},
      {"12:00:00.5", {}, "'12:00:00.5' is not a time of day of the form HH:MM:SS.hh"},
      {"1:00:00.00", {}, "'1:00:00.00' is not a time of day of the form HH:MM:SS.hh"},
      {"12:00:00.", {}, "'12:00:00.' is not a time of day of the form HH:MM:SS.hh"},
      {"+1:00:00", {}, "'+1:00:00' is not a time of day of the form HH:MM:SS.hh"},
      {"12-00-00", {}, "'12-00-00' is not a time of day of the form HH:MM:SS.hh"},
      {"", {}, "'' is not a time of day of the form HH:MM:SS.hh"},
  };
  for (const auto& c : times) {
    const auto r = run::readTimeOfDay(c.text);
    // EXPECT_EQ carries on after a failure, so one run reports every bad row, each named by its
    // text.
    EXPECT_EQ(r.value, c.hundredths) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }

  // "999999" has six digits and reaches the limit check, while "1000000" has seven and already
  // fails as a form, hence the different phrases. For the rounding, 500 nanoseconds are about 0.6
  // of a clock and become 1, while a single nanosecond becomes 0. The 7.5 row multiplies before it
  // halves, to keep the half second in whole-number arithmetic.
  const struct {
    std::string text;
    std::optional<pc::Clocks> clocks;
    std::string problem;
  } delays[] = {
      {"0", 0, ""},
      {"1", kHz, ""},
      {"7.5", kHz * 15 / 2, ""},
      {"600", 600 * kHz, ""},
      {"600.000000000", 600 * kHz, ""},
      // Rounded to the nearest clock: a nanosecond is 0.0012 of one.
      {"0.000000001", 0, ""},
      {"0.000000500", 1, ""},
      {"000001", kHz, ""},
      {"600.5", {}, "600.5 seconds is longer than the 600 the recorder allows"},
      {"601", {}, "601 seconds is longer than the 600 the recorder allows"},
      {"999999", {}, "999999 seconds is longer than the 600 the recorder allows"},
      {"1000000", {}, "'1000000' is not a number of seconds"},
      {"1.0000000001", {}, "'1.0000000001' is not a number of seconds"},
      {"-1", {}, "'-1' is not a number of seconds"},
      {"1e3", {}, "'1e3' is not a number of seconds"},
      {".5", {}, "'.5' is not a number of seconds"},
      {"5.", {}, "'5.' is not a number of seconds"},
      {"soon", {}, "'soon' is not a number of seconds"},
      {"", {}, "'' is not a number of seconds"},
  };
  for (const auto& c : delays) {
    const auto r = run::readKeyDelay(c.text);
    EXPECT_EQ(r.value, c.clocks) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }

  // "02" and "3 " would pass a lenient number parser; they are here to hold the reader to the
  // exact one-character text.
  const struct {
    std::string text;
    std::optional<std::uint8_t> mode;
    std::string problem;
  } modes[] = {
      {"2", 2, ""},
      {"3", 3, ""},
      {"7", {}, "'7' is not a text mode 2 or 3"},
      {"02", {}, "'02' is not a text mode 2 or 3"},
      {"3 ", {}, "'3 ' is not a text mode 2 or 3"},
      {"", {}, "'' is not a text mode 2 or 3"},
  };
  for (const auto& c : modes) {
    const auto r = run::readStartMode(c.text);
    EXPECT_EQ(r.value, c.mode) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }

  // Case and trailing spaces count. The choices are spelled out in the expected phrase, though the
  // reader takes them from kSpeakerOutputChoices, so a change to that constant shows up here.
  const struct {
    std::string text;
    std::optional<speaker::SpeakerOutput> output;
    std::string problem;
  } sounds[] = {
      {"exact", speaker::SpeakerOutput::exact, ""},
      {"speaker", speaker::SpeakerOutput::speaker, ""},
      {"Exact", {}, "'Exact' is not a sound; the sounds are exact or speaker"},
      {"speaker ", {}, "'speaker ' is not a sound; the sounds are exact or speaker"},
      {"", {}, "'' is not a sound; the sounds are exact or speaker"},
  };
  for (const auto& c : sounds) {
    const auto r = run::readSpeakerOutput(c.text);
    EXPECT_EQ(r.value, c.output) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }

  // The expected looks are enum values, so this also checks that each name leads to its own look.
  const struct {
    std::string text;
    std::optional<pixels::Look> look;
    std::string problem;
  } looks[] = {
      {"sharp", pixels::Look::kSharp, ""},
      {"crt", pixels::Look::kCrt, ""},
      {"CRT", {}, "'CRT' is not a look; the looks are sharp or crt"},
      {"", {}, "'' is not a look; the looks are sharp or crt"},
  };
  for (const auto& c : looks) {
    const auto r = run::readLook(c.text);
    EXPECT_EQ(r.value, c.look) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }

  // The shared tail of the phrase; each bad row puts its own quoted text in front.
  const std::string notAWay =
      " is not a way to draw pixels; the ways are auto, kitty, sixel or off";
  const struct {
    std::string text;
    std::optional<run::PixelsChoice> choice;
    std::string problem;
  } ways[] = {
      {"auto", run::PixelsChoice::kAuto, ""},   {"kitty", run::PixelsChoice::kKitty, ""},
      {"sixel", run::PixelsChoice::kSixel, ""}, {"off", run::PixelsChoice::kOff, ""},
      {"Sixel", {}, "'Sixel'" + notAWay},       {"", {}, "''" + notAWay},
  };
  for (const auto& c : ways) {
    const auto r = run::readPixels(c.text);
    EXPECT_EQ(r.value, c.choice) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }
}

// Covers an absolute path, a bare name, a relative path, and the three cases that fall back to the
// second argument: empty, null, and a path ending in a slash.
TEST(SettingGrammar, AProgramIsNamedByTheLastPartOfItsStartedName) {
  EXPECT_EQ(run::startedAs("/usr/games/tyrn-intro", "intro"), "tyrn-intro");
  EXPECT_EQ(run::startedAs("tyrn-intro-record", "intro-record"), "tyrn-intro-record");
  // The fallback differs from the expected name here, so using it by mistake would fail the test.
  EXPECT_EQ(run::startedAs("./build/intro", "x"), "intro");
  EXPECT_EQ(run::startedAs("", "intro"), "intro");
  EXPECT_EQ(run::startedAs(nullptr, "intro"), "intro");
  EXPECT_EQ(run::startedAs("/usr/games/", "intro"), "intro");
}

}  // namespace
