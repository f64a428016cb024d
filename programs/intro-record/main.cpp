// intro-record: runs the whole show on the simulated PC, far faster than
// real time, and writes what a person would have seen and heard.
//
// Exit status: 0 when every output was written, 2 for a bad command line,
// an output that cannot be written or a font that cannot be read (nothing is
// written then), 1 when the show itself did not come to an end. Ended by a
// signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ and every other that
// ends a program, a crash's included), it ends as that signal ends any
// program, leaving no temporary file, and every output file or none.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front/replay/input_log.h"
#include "pixels/font.h"
#include "programs/common/printable_message.h"
#include "recorder/asciicast.h"
#include "recorder/output_files.h"
#include "recorder/pictures.h"
#include "recorder/progress_line.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tone_list.h"
#include "recorder/video_file.h"
#include "run/cli_settings.h"
#include "run/setting_grammar.h"
#include "speaker/speaker_model.h"

namespace {

// The name the program was started as, for its version, help and errors.
std::string program = "intro-record";

// A bad value on the command line; what() is the one line to show.
struct UsageError {
  // The struct has no base class, so a handler for std::exception does not catch it; main needs
  // the handler that names it.
  std::string message;
};

// The message as one line that is safe to print, whatever it quotes (a
// name from the command line, a line of an input log).
int fail(const std::string& message, int status) {
  programs::printMessage(program.c_str(), message);
  return status;
}

struct Outputs {
  std::string cast, wav, gif, png, tones, icon, video, captions;
  bool any() const {
    return !cast.empty() || !wav.empty() || !gif.empty() || !png.empty() || !tones.empty() ||
           !icon.empty() || !video.empty() || !captions.empty();
  }
};

// How the pictures are drawn.
struct PictureSettings {
  recorder::PictureAspect aspect = recorder::PictureAspect::kDots;
  int scale = 1;
  pixels::Look look = pixels::Look::kSharp;
  // The video's: its own default size (1440 x 1080) unless --scale is given.
  int videoScale = recorder::kDefaultVideoScale;
  int videoQuality = recorder::kDefaultVideoQuality;
};

int record(const recorder::ShowSettings& settings, const Outputs& outputs,
           const std::string& fontPath, const PictureSettings& pictures,
           speaker::SpeakerOutput speaker) {
  // A video's container and encoders, before any work.
  recorder::VideoSettings video;
  if (!outputs.video.empty()) {
    const auto container = recorder::videoContainerNamed(outputs.video);
    if (!container) {
      throw recorder::OutputError("cannot write " + outputs.video +
                                  ": a video's name ends in .mp4, .webm or .mkv");
    }
    try {
      recorder::checkVideoEncoders(*container);
    } catch (const recorder::VideoError& e) {
      throw recorder::OutputError("cannot write " + outputs.video + ": " + e.what());
    }
    video.container = *container;
    video.scale = pictures.videoScale;
    video.look = pictures.look;
    video.quality = pictures.videoQuality;
  }

  std::optional<pixels::Font> font;
  if (!outputs.gif.empty() || !outputs.png.empty() || !outputs.icon.empty() ||
      !outputs.video.empty()) {
    font = pixels::loadFont(fontPath);
    // 25 rows of 16 lines: the VGA's 400-line text screen.
    if (font->height() != 16) {
      throw pixels::FontError("font " + fontPath + ": its glyphs have " +
                              std::to_string(font->height()) +
                              " lines; the pictures need the 8 x 16 font");
    }
  }

  // The crt look that does not fit is said once, before the work.
  if (pictures.aspect == recorder::PictureAspect::kMonitor &&
      (!outputs.gif.empty() || !outputs.png.empty())) {
    if (const auto fallback = recorder::lookFallback(pictures.look, pictures.scale)) {
      programs::printMessage(program.c_str(), *fallback);
    }
  }
  // The video's, unless that line said it already.
  const bool saidForPictures = pictures.aspect == recorder::PictureAspect::kMonitor &&
                               (!outputs.gif.empty() || !outputs.png.empty()) &&
                               pictures.scale == pictures.videoScale;
  if (!outputs.video.empty() && !saidForPictures) {
    if (const auto fallback = recorder::lookFallback(pictures.look, pictures.videoScale)) {
      programs::printMessage(program.c_str(), "the video: " + *fallback);
    }
  }

  recorder::removeTemporariesOnSignals();
  recorder::OutputFiles files;
  // Each output: its file, reserved before any work is done, and the writer
  // that fills it as the show runs.
  std::vector<std::unique_ptr<recorder::OutputSink>> sinks;
  std::vector<std::unique_ptr<recorder::ShowWriter>> writers;
  const auto add = [&](const std::string& path, auto make) {
    if (path.empty()) return;
    recorder::OutputSink& sink =
        *sinks.emplace_back(std::make_unique<recorder::OutputSink>(files, files.reserve(path)));
    writers.push_back(make(sink));
  };
  using Out = recorder::ByteSink;
  add(outputs.cast, [](Out& out) { return std::make_unique<recorder::AsciicastWriter>(out); });
  add(outputs.wav, [](Out& out) { return std::make_unique<recorder::WavWriter>(out); });
  add(outputs.gif, [&](Out& out) {
    return std::make_unique<recorder::GifWriter>(out, *font, pictures.aspect, pictures.scale,
                                                 pictures.look);
  });
  add(outputs.png, [&](Out& out) {
    return std::make_unique<recorder::LastPictureWriter>(out, *font, pictures.aspect,
                                                         pictures.scale, pictures.look);
  });
  add(outputs.tones, [](Out& out) { return std::make_unique<recorder::ToneListWriter>(out); });
  add(outputs.icon, [&](Out& out) { return std::make_unique<recorder::IconWriter>(out, *font); });
  add(outputs.video,
      [&](Out& out) { return std::make_unique<recorder::VideoWriter>(out, *font, video); });
  add(outputs.captions, [](Out& out) { return std::make_unique<recorder::WebVttWriter>(out); });
  // The speaker's sound is rendered for the outputs that hold it.
  const bool sound = !outputs.wav.empty() || !outputs.video.empty();

  std::vector<recorder::ShowWriter*> told;
  for (const auto& w : writers) told.push_back(w.get());
  // How far the show has come, on standard error while it is a terminal.
  std::optional<recorder::ProgressLine> progress;
  if (::isatty(STDERR_FILENO) == 1) {
    progress.emplace(STDERR_FILENO, programs::printableMessage(program));
  }
  try {
    recorder::runShow(settings, told, sound ? std::optional(speaker) : std::nullopt,
                      progress ? &*progress : nullptr);
  } catch (const recorder::VideoError& e) {
    // Only the video's writer says this.
    throw recorder::OutputError("cannot write " + outputs.video + ": " + e.what());
  }
  if (progress) progress->erase();
  for (const auto& sink : sinks) sink->flush();
  files.commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  program = run::startedAs(argc > 0 ? argv[0] : nullptr, program);
  run::CommandLine commandLine(
      program, SHOW_VERSION, "[OPTIONS] OUTPUT...",
      "runs the whole show on a simulated PC, far faster than real time, and writes what a "
      "person would have seen and heard. Name at least one output; - as its file sends one "
      "of them to standard output.");
  CLI::App& app = commandLine.app();
  recorder::ShowSettings settings;
  speaker::SpeakerOutput speaker = speaker::SpeakerOutput::exact;
  std::string fontPath = pixels::defaultFontPath();
  Outputs outputs;

  auto* atOption = run::addTimeOfDay(app, settings.startHundredths);
  auto* keyOption = run::addKeyAfter(app, settings.keyAfterPrompt);
  auto* typeAheadOption =
      app.add_flag("--type-ahead", settings.typeAhead,
                   "the key is typed during the animation, so the prompt is answered at once "
                   "(not with --key-after)")
          ->excludes(keyOption);
  auto* startModeOption = run::addStartMode(app, settings.startBiosMode);
  std::string replayPath;
  auto* replayOption = run::addReplay(app, replayPath);
  for (auto* other : {atOption, keyOption, typeAheadOption, startModeOption}) {
    replayOption->excludes(other);
  }
  app.add_option("--cast", outputs.cast, "asciicast (version 2) of the terminal")
      ->type_name("FILE");
  app.add_option("--wav", outputs.wav, "WAV file of the speaker, 48 kHz mono")->type_name("FILE");
  run::addSpeaker(app, speaker);
  app.add_option("--gif", outputs.gif, "animated GIF of the screen, 720 x 400")->type_name("FILE");
  app.add_option("--png", outputs.png,
                 "PNG of the last frame: the credits page with the farewell line")
      ->type_name("FILE");
  app.add_option("--tones", outputs.tones,
                 "CSV of the tones played: start in clocks, frequency, divisor, periods")
      ->type_name("FILE");
  app.add_option("--icon", outputs.icon,
                 "PNG icon, 256 x 256: the title of the show's first frame on black")
      ->type_name("FILE");
  app.add_option("--font", fontPath, "the 8 x 16 PSF console font for the pictures")
      ->type_name("FILE");
  std::string aspectName = "9:5";
  app.add_option("--aspect", aspectName,
                 "the pictures' shape: 9:5, a pixel a dot, 720 x 400 (default); or 4:3, the "
                 "monitor's, 720 x 540, drawn as the window draws it")
      // The choices are said in the description, not beside the option.
      ->check(CLI::IsMember({"9:5", "4:3"}).description(""))
      ->type_name("W:H");
  PictureSettings pictures;
  auto* scaleOption =
      app.add_option("--scale", pictures.scale,
                     "the pictures a whole number of times as big, 1 to 4 (default 1): at 9:5 each "
                     "dot N x N pixels; at 4:3 as the window draws them at N times 720 x 540 "
                     "(1440 x 1080 at 2). Not the icon")
          ->check(CLI::Range(1, recorder::kLargestPictureScale).description(""))
          ->type_name("N");
  run::addLook(app, pictures.look);
  app.add_option("--video", outputs.video,
                 "video of the screen at 4:3 with the sound and the captions, by its name's "
                 "ending: .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv (lossless); 1440 x 1080 "
                 "unless --scale is given")
      ->type_name("FILE");
  app.add_option("--video-quality", pictures.videoQuality,
                 "the .mp4's and .webm's quality, 0 (best) to 51 (default 20), as a constant "
                 "rate factor")
      ->check(CLI::Range(recorder::kBestVideoQuality, recorder::kWorstVideoQuality).description(""))
      ->type_name("N");
  app.add_option("--captions", outputs.captions,
                 "WebVTT captions of what is heard: the burst of beeps, from its first to its end")
      ->type_name("FILE");

  // Its errors are one line each, as its manual page says.
  if (const auto end = commandLine.parse(argc, argv, programs::printMessage,
                                         run::CommandLine::OnError::kOneLine)) {
    return *end;
  }
  try {
    if (!replayPath.empty()) settings.replay = front::replay::readInputLog(replayPath);
    if (!outputs.any()) {
      throw UsageError{
          "name at least one output: --cast, --wav, --gif, --png, --tones, --icon, --video or "
          "--captions"};
    }
  } catch (const UsageError& e) {
    return fail(e.message, 2);
  } catch (const std::runtime_error& e) {  // an input log that cannot be read
    return fail(e.what(), 2);
  }

  try {
    if (aspectName == "4:3") pictures.aspect = recorder::PictureAspect::kMonitor;
    if (scaleOption->count() > 0) pictures.videoScale = pictures.scale;
    return record(settings, outputs, fontPath, pictures, speaker);
  } catch (const pixels::FontError& e) {
    return fail(e.what(), 2);
  } catch (const recorder::OutputError& e) {
    return fail(e.what(), 2);
  } catch (const std::exception& e) {
    return fail(e.what(), 1);
  }
}
