// A test suite's one recording of the show with the recorder's defaults,
// and the font its pictures are drawn in (the recording takes a few
// milliseconds, its outputs longer, so the suite's tests share both).
#pragma once

#include <gtest/gtest.h>

#include "pixels/font.h"
#include "recorder/show_recording.h"

namespace recorder::testing {

class RecordedShowSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recording_ = new Recording(recordShow(ShowSettings{}));
    font_ = new pixels::Font(pixels::loadFont(pixels::defaultFontPath()));
  }
  static void TearDownTestSuite() {
    delete recording_;
    delete font_;
    recording_ = nullptr;
    font_ = nullptr;
  }
  static const Recording& recording() { return *recording_; }
  static const pixels::Font& font() { return *font_; }

 private:
  static inline Recording* recording_ = nullptr;
  static inline pixels::Font* font_ = nullptr;
};

}  // namespace recorder::testing
