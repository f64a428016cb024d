// intro-record: runs the whole show on the simulated PC, far faster than
// real time, and writes what a person would have seen and heard.
//
// Exit status: 0 when every output was written, 2 for a bad command line,
// an output that cannot be written or a font that cannot be read (nothing is
// written then), 1 when the show itself did not come to an end. Ended by a
// signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ and every other that
// ends a program, a crash's included), it ends as that signal ends any
// program, leaving no temporary file, and every output file or none.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "front/replay/input_log.h"
#include "pixels/font.h"
#include "platform/pit/tones_played.h"
#include "programs/common/printable_message.h"
#include "recorder/asciicast.h"
#include "recorder/output_files.h"
#include "recorder/pictures.h"
#include "recorder/show_recording.h"
#include "recorder/sound_file.h"
#include "recorder/tone_list.h"
#include "run/cli_settings.h"
#include "speaker/speaker_model.h"

namespace {

// The name the program was started as, for its version, help and errors.
std::string program = "intro-record";

// `text` in lines of at most `columns`, broken between words.
std::string wrapped(const std::string& text, std::size_t columns) {
  std::istringstream words(text);
  std::string out, line;
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

// The help in lines of at most 80 columns, which CLI11 leaves to its user.
// Which options exclude which is said in their descriptions, so the left
// column holds only the option and its value.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kOptionColumns); }

  std::string make_description(const CLI::App* app) const override {
    return wrapped(app->get_description(), kHelpColumns) + "\n";
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0 || option->get_type_name().empty()) return "";
    return " " + option->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(option->get_description(), kHelpColumns - kOptionColumns);
  }

 private:
  static constexpr std::size_t kHelpColumns = 80;
  static constexpr std::size_t kOptionColumns = 28;
};

// A bad value on the command line; what() is the one line to show.
struct UsageError {
  std::string message;
};

// The message as one line that is safe to print, whatever it quotes (a
// name from the command line, a line of an input log).
int fail(const std::string& message, int status) {
  programs::printMessage(program.c_str(), message);
  return status;
}

struct Outputs {
  std::string cast, wav, gif, png, tones, icon;
  bool any() const {
    return !cast.empty() || !wav.empty() || !gif.empty() || !png.empty() || !tones.empty() ||
           !icon.empty();
  }
};

int record(const recorder::ShowSettings& settings, const Outputs& outputs,
           const std::string& fontPath, recorder::PictureAspect aspect, int scale,
           pc::SpeakerOutput speaker) {
  std::optional<pixels::Font> font;
  if (!outputs.gif.empty() || !outputs.png.empty() || !outputs.icon.empty()) {
    font = pixels::loadFont(fontPath);
    // 25 rows of 16 lines: the VGA's 400-line text screen.
    if (font->height() != 16) {
      throw pixels::FontError("font " + fontPath + ": its glyphs have " +
                              std::to_string(font->height()) +
                              " lines; the pictures need the 8 x 16 font");
    }
  }

  recorder::removeTemporariesOnSignals();
  recorder::OutputFiles files;
  const auto reserve = [&files](const std::string& path) {
    return path.empty() ? std::optional<std::size_t>{} : files.reserve(path);
  };
  const auto cast = reserve(outputs.cast), wav = reserve(outputs.wav), gif = reserve(outputs.gif),
             png = reserve(outputs.png), tones = reserve(outputs.tones),
             icon = reserve(outputs.icon);

  const recorder::Recording recording = recorder::recordShow(settings);
  if (cast) files.write(*cast, recorder::asciicast(recording));
  if (wav) files.write(*wav, recorder::wavFile(recorder::speakerSamples(recording, speaker)));
  if (gif) files.write(*gif, recorder::gifFile(recording, *font, aspect, scale));
  if (png) {
    files.write(*png, recorder::pngFile(recorder::lastPicture(recording, *font), aspect, scale));
  }
  if (icon) files.write(*icon, recorder::pngFile(recorder::iconPicture(recording, *font)));
  if (tones) files.write(*tones, recorder::toneList(pc::tonesPlayed(recording.portWrites)));
  files.commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  program = run::startedAs(argc > 0 ? argv[0] : nullptr, program);
  CLI::App app{
      "Runs the whole show on a simulated PC, far faster than real time, and writes what a "
      "person would have seen and heard. Name at least one output; - as its file sends one "
      "of them to standard output.",
      program};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", program + " " + SHOW_VERSION, "print the version and exit");
  std::string at = "12:00:00.00";
  std::string keyAfter = "1";
  bool typeAhead = false;
  std::string startMode = "2";
  std::string fontPath = pixels::defaultFontPath();
  Outputs outputs;

  app.add_option("--at", at, "time of day when the PC starts, HH:MM:SS.hh (default 12:00:00.00)")
      ->check(run::timeOfDayCheck())
      ->type_name("TIME");
  auto* keyOption = app.add_option("--key-after", keyAfter,
                                   "seconds from the prompt to the key press, 0 to 600 (default 1)")
                        ->check(run::keyDelayCheck())
                        ->type_name("SECONDS");
  app.add_flag("--type-ahead", typeAhead,
               "the key is typed during the animation, so the prompt is answered at once "
               "(not with --key-after)")
      ->excludes(keyOption);
  app.add_option("--start-mode", startMode,
                 "BIOS text mode the PC is in when the show starts: 2 keeps the last page on "
                 "the screen at the end, 3 (as DOS leaves a colour screen) blanks it (default 2)")
      ->check(run::startModeCheck())
      ->type_name("MODE");
  std::string replayPath;
  auto* replayOption =
      app.add_option("--replay", replayPath,
                     "play again the run an input log holds (intro --input-log FILE): its "
                     "start time, start mode and keys (not with --at, --key-after, "
                     "--type-ahead or --start-mode)")
          ->type_name("FILE");
  for (auto* other : {app.get_option("--at"), keyOption, app.get_option("--type-ahead"),
                      app.get_option("--start-mode")}) {
    replayOption->excludes(other);
  }
  app.add_option("--cast", outputs.cast, "asciicast (version 2) of the terminal")
      ->type_name("FILE");
  app.add_option("--wav", outputs.wav, "WAV file of the speaker, 48 kHz mono")->type_name("FILE");
  std::string speakerName = "exact";
  app.add_option("--speaker", speakerName,
                 "the sound --wav writes: exact (the square wave, the default) or speaker (as "
                 "the PC's own speaker gave it out)")
      ->type_name("SOUND");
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
                 "monitor's, 720 x 540, scaled as the window scales it")
      ->check(CLI::IsMember({"9:5", "4:3"}))
      ->type_name("W:H");
  int scale = 1;
  app.add_option("--scale", scale,
                 "the pictures a whole number of times as big, 1 to 4 (default 1): at 9:5 each "
                 "dot N x N pixels; at 4:3 as the window draws them at N times 720 x 540 "
                 "(1440 x 1080 at 2). Not the icon")
      ->check(CLI::Range(1, recorder::kLargestPictureScale))
      ->type_name("N");

  recorder::ShowSettings settings;
  pc::SpeakerOutput speaker = pc::SpeakerOutput::exact;
  try {
    app.parse(argc, argv);
    const auto named = pc::speakerOutputNamed(speakerName);
    if (!named) {
      throw UsageError{"--speaker: '" + speakerName + "' is not a sound; the sounds are " +
                       pc::kSpeakerOutputChoices};
    }
    speaker = *named;
    // The checks passed the values (the defaults are good ones).
    settings.startHundredths = run::readTimeOfDay(at).value.value();
    settings.keyAfterPrompt = run::readKeyDelay(keyAfter).value.value();
    settings.typeAhead = typeAhead;
    settings.startBiosMode = run::readStartMode(startMode).value.value();
    if (!replayPath.empty()) settings.replay = front::readInputLog(replayPath);
    if (!outputs.any()) {
      throw UsageError{"name at least one output: --cast, --wav, --gif, --png, --tones or --icon"};
    }
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::puts(e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    return fail(e.what(), 2);
  } catch (const UsageError& e) {
    return fail(e.message, 2);
  } catch (const std::runtime_error& e) {  // an input log that cannot be read
    return fail(e.what(), 2);
  }

  try {
    return record(
        settings, outputs, fontPath,
        aspectName == "4:3" ? recorder::PictureAspect::kMonitor : recorder::PictureAspect::kDots,
        scale, speaker);
  } catch (const pixels::FontError& e) {
    return fail(e.what(), 2);
  } catch (const recorder::OutputError& e) {
    return fail(e.what(), 2);
  } catch (const std::exception& e) {
    return fail(e.what(), 1);
  }
}
