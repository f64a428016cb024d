#include "run/cli_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "run/setting_grammar.h"

namespace run {

namespace {

constexpr std::size_t kHelpColumns = 80;
constexpr std::size_t kOptionColumns = 28;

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

// "usage: PROGRAM USAGE" in lines of at most 80 columns, broken between
// the usage's parts (each [...] whole), the later lines under the first
// part: a long name (as installed) may not fit the usage on one line.
std::string usageLines(const std::string& program, const std::string& usage) {
  const std::string head = "usage: " + program;
  std::vector<std::string> parts;
  int depth = 0;
  for (const char c : usage) {
    if (c == ' ' && depth == 0) {
      parts.emplace_back();
      continue;
    }
    if (parts.empty()) parts.emplace_back();
    parts.back() += c;
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
  }
  std::string out = head;
  std::size_t column = head.size();
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (column > head.size() && column + 1 + part.size() > kHelpColumns) {
      out += "\n" + std::string(head.size(), ' ');
      column = head.size();
    }
    out += " " + part;
    column += 1 + part.size();
  }
  return out + "\n";
}

// The help in lines of at most 80 columns, which CLI11 leaves to its user:
// the usage line, the program's name and what it is, its options (help and
// version last), and the footer. The left column holds only the option and
// its value; what goes with what is said in the descriptions.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {
    column_width(kOptionColumns);
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string out = make_usage(app, name);
    out += wrapped(name + " - " + app->get_description(), kHelpColumns) + "\n\n";
    const auto last = [app](const CLI::Option* option) {
      return option == app->get_help_ptr() || option == app->get_version_ptr();
    };
    for (const bool atTheEnd : {false, true}) {
      for (const CLI::Option* option : app->get_options()) {
        if (!option->get_group().empty() && last(option) == atTheEnd) {
          out += make_option(option, false);
        }
      }
    }
    // The footer's paragraphs, each wrapped, a blank line before each.
    const std::string footer = app->get_footer();
    for (std::size_t from = 0; from < footer.size();) {
      std::size_t to = footer.find("\n\n", from);
      if (to == std::string::npos) to = footer.size();
      out += "\n" + wrapped(footer.substr(from, to - from), kHelpColumns) + "\n";
      from = to + 2;
    }
    return out;
  }
  std::string make_usage(const CLI::App*, std::string name) const override {
    return usageLines(name, usage_);
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0 || option->get_type_name().empty()) return "";
    return " " + option->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(option->get_description(), kHelpColumns - kOptionColumns);
  }

 private:
  std::string usage_;
};

// A check that passes the values `read` finds one in and says its problem
// for the others.
template <typename Read>
CLI::Validator grammarCheck(Read read, const std::string& name) {
  return CLI::Validator(
      [read](std::string& text) {
        const auto reading = read(text);
        return reading.value ? std::string() : reading.problem;
      },
      "", name);
}

// An option whose value `read` reads into `target`: the check says a bad
// value, so the callback sees only good ones.
template <typename T, typename Read>
CLI::Option* addRead(CLI::App& app, const std::string& name, T& target, Read read,
                     const std::string& typeName, const std::string& description) {
  return app
      .add_option_function<std::string>(
          name, [&target, read](const std::string& text) { target = read(text).value.value(); },
          description)
      ->check(grammarCheck(read, typeName))
      ->type_name(typeName);
}

// The arguments after the program's name, last first as CLI::App::parse
// takes them, with each --name= of an option that takes a value made
// --name and an empty value (CLI11 would take the next argument as the
// value instead), up to a "--", after which nothing is an option. A flag
// given a value (--window=yes) is a bad command line.
std::vector<std::string> arguments(const CLI::App& app, int argc, const char* const* argv) {
  std::vector<std::string> forward;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] == nullptr ? "" : argv[i];
    if (arg == "--") options = false;
    const std::size_t equals = arg.find('=');
    if (options && arg.starts_with("--") && equals != std::string::npos) {
      const CLI::Option* option = app.get_option_no_throw(arg.substr(0, equals));
      if (option != nullptr && option->get_items_expected_max() == 0) {
        throw CLI::ArgumentMismatch(arg.substr(0, equals) + " takes no value: '" + arg + "'");
      }
      if (option != nullptr && equals == arg.size() - 1) {
        forward.push_back(arg.substr(0, equals));
        forward.emplace_back();
        continue;
      }
    }
    forward.push_back(arg);
  }
  return {forward.rbegin(), forward.rend()};
}

}  // namespace

CommandLine::CommandLine(const std::string& program, const std::string& version, std::string usage,
                         const std::string& description)
    : usage_(std::move(usage)), app_(description, program) {
  app_.formatter(std::make_shared<HelpFormatter>(usage_));
  app_.set_help_flag("-h,--help", "print this help and exit");
  app_.set_version_flag("--version", program + " " + version, "print the version and exit");
}

std::string CommandLine::usage() const {
  return usageLines(app_.get_name(), usage_);
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv, Say say, OnError onError) {
  std::string problem;
  try {
    std::vector<std::string> args = arguments(app_, argc, argv);
    app_.parse(args);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app_.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::puts(e.what());
    return 0;
  } catch (const CLI::ExtrasError&) {
    // The first of them as given, not the "--" that may come before it
    // (which makes it an argument, whatever it looks like).
    const std::vector<std::string> extras = app_.remaining();
    const auto first = std::find_if(extras.begin(), extras.end(),
                                    [](const std::string& extra) { return extra != "--"; });
    const bool argument =
        first == extras.end() || first != extras.begin() || !first->starts_with("-");
    const std::string named = first != extras.end() ? *first : "--";
    problem = argument ? "unexpected argument '" + named + "'" : "unknown option '" + named + "'";
  } catch (const CLI::ParseError& e) {
    problem = e.what();
  }
  say(app_.get_name().c_str(), problem);
  if (onError == OnError::kOneLineAndUsage) std::fputs(usage().c_str(), stderr);
  return 2;
}

CLI::Option* addTimeOfDay(CLI::App& app, std::uint32_t& hundredths) {
  return addRead(app, "--at", hundredths, readTimeOfDay, "TIME",
                 "time of day when the PC starts, HH:MM:SS.hh (default 12:00:00.00)");
}

CLI::Option* addKeyAfter(CLI::App& app, pc::Clocks& clocks) {
  return addRead(app, "--key-after", clocks, readKeyDelay, "SECONDS",
                 "seconds from the prompt to the key press, 0 to 600 (default 1)");
}

CLI::Option* addStartMode(CLI::App& app, std::uint8_t& mode) {
  return addRead(app, "--start-mode", mode, readStartMode, "MODE",
                 "BIOS text mode the PC is in when the show starts: 2 keeps the last page on "
                 "the screen at the end, 3 (as DOS leaves a colour screen) blanks it (default 2)");
}

CLI::Option* addSpeaker(CLI::App& app, speaker::SpeakerOutput& output) {
  return addRead(
      app, "--speaker", output, readSpeakerOutput, "SOUND",
      "the sound --wav and --video write: exact (the square wave, the default) or speaker (as "
      "the PC's own speaker gave it out)");
}

CLI::Option* addLook(CLI::App& app, pixels::Look& look) {
  return addRead(app, "--look", look, readLook, "LOOK",
                 "how the picture at 4:3 is drawn: sharp (each dot its exact area, the default) "
                 "or crt (the monitor's lines with dark gaps between them; it needs 3 pixels of "
                 "height a line, 1200 for the text screen, and is drawn sharp below that)");
}

CLI::Option* addPixels(CLI::App& app, PixelsChoice& choice) {
  CLI::Option* option =
      addRead(app, "--pixels", choice, readPixels, "HOW",
              "draw the show in the terminal as the PC's own picture (its font and colours "
              "at 4:3): kitty (the kitty graphics protocol), sixel, off (text), or auto (the "
              "best the terminal says it draws, else text; the default); also INTRO_PIXELS");
  // INTRO_PIXELS (empty as unset) counts where the option is not given; a
  // bad value is a bad command line then, said with its own name.
  const char* value = std::getenv("INTRO_PIXELS");
  if (value == nullptr || *value == '\0') return option;
  const Reading<PixelsChoice> fromEnvironment = readPixels(value);
  if (fromEnvironment.value) {
    choice = *fromEnvironment.value;
  } else {
    app.parse_complete_callback([option, problem = fromEnvironment.problem] {
      if (option->count() == 0) throw CLI::ValidationError("INTRO_PIXELS", problem);
    });
  }
  return option;
}

CLI::Option* addReplay(CLI::App& app, std::string& path) {
  return app
      .add_option("--replay", path,
                  "play again the run an input log holds (intro --input-log FILE): its start "
                  "time, start mode and keys (not with --at, --key-after, --type-ahead or "
                  "--start-mode)")
      ->type_name("FILE");
}

CLI::Option* addInputLog(CLI::App& app, std::string& path) {
  return app
      .add_option_function<std::vector<std::string>>(
          "--input-log",
          [&path](const std::vector<std::string>& names) {
            // An empty name would be no log at all, without a word.
            for (const std::string& name : names) {
              if (name.empty()) throw CLI::ValidationError("--input-log needs a file name");
            }
            path = names.back();
          },
          "write the run's start time and keystrokes to FILE, for intro-record --replay")
      ->type_name("FILE")
      // One name each time, every one of them seen.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* addMute(CLI::App& app, bool& muted) {
  return app
      .add_flag_callback(
          "--mute", [&muted] { muted = true; },
          "play with the speaker's sound off (the sound device is not opened; the show's "
          "timing is the same)")
      ->disable_flag_override();
}

void addFrontChoice(CLI::App& app, Front& front) {
  // Each as it is read, so that the last one given counts.
  app.add_flag_callback(
         "--window", [&front] { front = Front::kWindow; },
         "in a desktop window (the choice when neither standard input nor output is a "
         "terminal and a display is set)")
      ->trigger_on_parse()
      ->disable_flag_override();
  app.add_flag_callback(
         "--terminal", [&front] { front = Front::kTerminal; },
         "in this terminal (the choice otherwise)")
      ->trigger_on_parse()
      ->disable_flag_override();
}

CLI::Option* addWindowOnly(CLI::App& app) {
  return app
      .add_flag_callback(
          "--window", [] {}, "in the window, all there is here (as intro --window)")
      ->disable_flag_override();
}

}  // namespace run
