// The recorder's parts: the refresh timeline, JSON strings, output files
// written whole or not at all, the WAV file's samples and header, the tone
// list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "program_frame/program_frame.h"
#include "recorder/asciicast.h"
#include "recorder/output_files.h"
#include "recorder/refresh_times.h"
#include "recorder/sound_file.h"
#include "recorder/tests/json_lines.h"
#include "recorder/tests/shown_frames.h"
#include "recorder/tone_list.h"

namespace {

namespace fs = std::filesystem;
using recorder::OutputError;
using recorder::OutputFiles;

// A clock maps to the refresh it falls on, or else to the next one, so the division rounds up.
// 17045 * 70 = 1193150 is just short of one second's 1193180 clocks and gives refresh 1; 17046 *
// 70 = 1193220 is past it and gives 2. Clocks before zero count as refresh 0.
TEST(RefreshTimeline, RefreshesFallAtExactSeventiethsOfASecond) {
  const struct {
    pc::Clocks at;
    std::int64_t refresh;
  } cases[] = {{-5, 0},       {0, 0},        {1, 1},
               {17045, 1},    {17046, 2},  // 1193180 / 70 = 17045.4
               {1193180, 70}, {1193181, 71}, {119318 * 7, 49}};
  for (const auto& c : cases) EXPECT_EQ(pc::refreshAtOrAfter(c.at), c.refresh) << c.at;
  // Rounded to the nearest microsecond: 1000000 / 70 = 14285.7 gives 14286. Refresh 7000001 checks
  // that the same fraction survives in a result far too big for 32 bits.
  EXPECT_EQ(recorder::refreshMicroseconds(1), 14286);
  EXPECT_EQ(recorder::refreshMicroseconds(70), 1'000'000);
  EXPECT_EQ(recorder::refreshMicroseconds(7000001), 100'000'014'286);
  // 100 / 70 = 1.43 gives 1 and 300 / 70 = 4.29 gives 4. Adding up steps already rounded to 1
  // would give 3 at the third refresh and 7 at the seventh, not 4 and 10.
  EXPECT_EQ(recorder::refreshCentiseconds(1), 1);
  EXPECT_EQ(recorder::refreshCentiseconds(3), 4);
  EXPECT_EQ(recorder::refreshCentiseconds(7), 10);
  // Rounded from the start, so seven refreshes are always 10 hundredths.
  for (std::int64_t k = 0; k < 200; ++k) {
    EXPECT_EQ(recorder::refreshCentiseconds(k + 7) - recorder::refreshCentiseconds(k), 10) << k;
  }
}

TEST(RefreshTimeline, AFrameReplacedBeforeTheNextRefreshIsNeverSeen) {
  std::vector<pc::VideoFrame> frames(7);
  // The two frames at clock 0 compete for refresh 0, as the three around 100000 do for refresh 6.
  // 200000 lies at 11.73 refreshes, so it is seen at 12.
  const pc::Clocks times[] = {0, 0, 100000, 100100, 102000, 200000, pc::refreshClock(12)};
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i].at = times[i];
  const std::vector<recorder::ShownFrame> shown = recorder::testing::shownFrames(frames);
  // 100000 and 100100 reach refresh 6; 102000 reaches refresh 6 as well
  // (5.98), so only it is seen there. A frame on refresh 12's own clock
  // comes after that refresh, and is first seen by refresh 13.
  ASSERT_EQ(shown.size(), 4u);
  // ShownFrame::frame is an index into the vector passed in, and first is the refresh where that
  // frame appears. Indices 0, 2 and 3 are missing from the result because a later frame replaced
  // each of them in time.
  EXPECT_EQ(shown[0].first, 0);
  EXPECT_EQ(shown[0].frame, 1u);
  EXPECT_EQ(shown[1].first, 6);
  EXPECT_EQ(shown[1].frame, 4u);
  EXPECT_EQ(shown[2].first, 12);
  EXPECT_EQ(shown[2].frame, 5u);
  EXPECT_EQ(shown[3].first, 13);
  EXPECT_EQ(shown[3].frame, 6u);
}

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsUtf8) {
  const struct {
    std::string bytes, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"\r\n\t", R"("\r\n\t")"},
      {std::string("\0\x7f", 2), R"("\u0000\u007f")"},
      {"\u2588\u263a", "\"\u2588\u263a\""},
  };
  for (const auto& c : cases) EXPECT_EQ(recorder::jsonString(c.bytes), c.json) << c.json;
  // Every byte below 80h and a few UTF-8 glyphs read back as they went in.
  std::string all;
  // Appending one char at a time keeps the zero byte, which would end a C string before it began.
  for (int b = 0; b < 0x80; ++b) all += static_cast<char>(b);
  all += "\u2554\u2550\u2557";
  const auto back = recorder::testing::parseJson(recorder::jsonString(all));
  ASSERT_TRUE(back && back->isString());
  EXPECT_EQ(back->string(), all);
}

// Gives each test an empty folder named after the test, so tests running side by side do not
// disturb each other. Many tests compare the complete set of names in it, which also exposes a
// temporary file left behind.
class OutputFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder =
        fs::path(testing::TempDir()) /
        ("outputs-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short never reached TearDown; its leftovers would upset the comparisons
    // of whole folders.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Names directly in the folder, hidden ones included, so temporary files count here.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
  // Every entry under the folder, with its path below it.
  std::set<std::string> allEntries() const {
    std::set<std::string> names;
    // The iterator does not follow links to folders: such a link is listed as one entry, and what
    // lies behind it is not listed a second time.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      names.insert(e.path().lexically_relative(folder).string());
    }
    return names;
  }
  // Follows links, and keeps only the permission bits, without the file type.
  static mode_t modeOf(const std::string& path) {
    struct stat s {};
    EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
    return s.st_mode & 0777;
  }
  // A file that cannot be opened reads as an empty string, so a check for empty contents would not
  // show that the file exists.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string at(const char* name) const { return (folder / name).string(); }

  fs::path folder;
};

TEST_F(OutputFilesTest, CommitPutsEveryFileInPlaceWithNothingElseLeft) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next line runs.
  std::ofstream(at("old.txt")) << "old contents that are longer";
  {
    OutputFiles files;
    const std::size_t a = files.reserve(at("a.bin"));
    const std::size_t b = files.reserve(at("old.txt"));
    // Before the commit only hidden temporary files exist.
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_FALSE(fs::exists(at("a.bin")));
    // The length is given because the contents start with a zero byte.
    files.write(a, std::string("\0\1\2", 3));
    files.write(b, "new");
    EXPECT_EQ(contents(at("old.txt")), "old contents that are longer");
    files.commit();
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"a.bin", "old.txt"}));
  EXPECT_EQ(contents(at("a.bin")), std::string("\0\1\2", 3));
  EXPECT_EQ(contents(at("old.txt")), "new");
}

TEST_F(OutputFilesTest, WithoutACommitNoTargetIsTouched) {
  std::ofstream(at("kept.txt")) << "kept";
  {
    OutputFiles files;
    // The number reserve returns is what write uses to find the output again.
    files.write(files.reserve(at("kept.txt")), "replaced");
    files.reserve(at("new.txt"));
    // An output that was never given contents stops the commit before any
    // rename.
    EXPECT_THROW(files.commit(), OutputError);
  }
  // Checked after the block, once the destructor has run: both temporaries are gone and new.txt
  // was never made.
  EXPECT_EQ(entries(), (std::set<std::string>{"kept.txt"}));
  EXPECT_EQ(contents(at("kept.txt")), "kept");
}

TEST_F(OutputFilesTest, AnUnwritablePathIsRefusedAtOnceNamingThePath) {
  fs::create_directories(folder / "sub");
  const struct {
    std::string path, message;
  } cases[] = {
      {at("missing/x.gif"), "cannot write " + at("missing/x.gif") + ": No such file or directory"},
      {"/dev/null/x.gif", "cannot write /dev/null/x.gif: Not a directory"},
      {at("sub"), "cannot write " + at("sub") + ": it is a folder"},
      {at("sub") + "/", "cannot write " + at("sub") + "/: it names a folder"},
      {"", "an output file name is empty"},
  };
  // A fresh object for each path, so one refusal cannot influence the next.
  for (const auto& c : cases) {
    OutputFiles files;
    try {
      files.reserve(c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const OutputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  OutputFiles files;
  files.reserve(at("twice"));
  // Nothing has been committed, so no file called twice exists yet; the clash has to be found
  // among the reservations.
  EXPECT_THROW(files.reserve(at("twice")), OutputError);
}

TEST_F(OutputFilesTest, OneFileIsOneOutputHoweverItsNameIsSpelt) {
  fs::create_directories(folder / "sub");
  fs::create_directory_symlink(folder / "sub", folder / "sublink");
  std::ofstream(at("old")) << "old";
  fs::create_hard_link(at("old"), at("second-name"));
  fs::create_symlink("old", folder / "link");
  fs::create_symlink("sub/new", folder / "link-to-new");
  const std::set<std::string> before = allEntries();
  // In the first four pairs the file does not exist yet, and link-to-new points at nothing, so
  // there is no file to compare; the folder and the final name have to be worked out. In the last
  // three it exists, and the hard link can be recognised only by the file's identity, since its
  // path resolves to a different name.
  const struct {
    std::string first, second;
  } cases[] = {
      {at("new"), at("./new")},
      {at("new"), at("sub/../new")},
      {at("sub/new"), at("sublink/new")},
      {at("sub/new"), at("link-to-new")},
      {at("old"), at("link")},
      {at("old"), at("second-name")},
      {at("old"), at("sub/../old")},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends the object's life before the folder is compared, so the first
      // reservation's temporary must be gone by then.
      OutputFiles files;
      files.reserve(c.first);
      try {
        files.reserve(c.second);
        ADD_FAILURE() << c.second << " was taken for a second file";
      } catch (const OutputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + c.second + ": it is the file " + c.first + " names too");
      }
    }
    EXPECT_EQ(allEntries(), before) << c.second;
  }
  OutputFiles files;
  files.reserve("-");
  EXPECT_THROW(files.reserve("-"), OutputError);
  // Names alike that are two files.
  files.reserve(at("new"));
  files.reserve(at("sub/new"));
  files.reserve(at("new2"));
}

// A rename onto the link itself would turn it into a plain file and leave the old contents where
// it pointed, so the link must be resolved first. Its target is relative to the folder the link is
// in, not to the working directory.
TEST_F(OutputFilesTest, WritingThroughALinkReplacesTheFileItNames) {
  fs::create_directories(folder / "elsewhere");
  std::ofstream(folder / "elsewhere" / "show.cast") << "old";
  fs::create_symlink("elsewhere/show.cast", folder / "show.cast");
  {
    OutputFiles files;
    files.write(files.reserve(at("show.cast")), "new");
    files.commit();
  }
  EXPECT_TRUE(fs::is_symlink(folder / "show.cast"));
  EXPECT_EQ(contents(folder / "elsewhere" / "show.cast"), "new");
  EXPECT_EQ(allEntries(), (std::set<std::string>{"elsewhere", "elsewhere/show.cast", "show.cast"}));
}

// The last of three outputs cannot be put in place, each time for another
// reason: the first two files are as they were, and nothing else is left.
TEST_F(OutputFilesTest, WhenOneOutputCannotBeRenamedNoneIsReplaced) {
  // A file cannot be renamed onto a folder; without its folder the output has neither temporary
  // nor destination; and without the temporary there is nothing to rename.
  enum class Spoiler { kTargetBecomesAFolder, kFolderGoesAway, kTemporaryGoesAway };
  for (const Spoiler spoiler :
       {Spoiler::kTargetBecomesAFolder, Spoiler::kFolderGoesAway, Spoiler::kTemporaryGoesAway}) {
    SCOPED_TRACE(static_cast<int>(spoiler));
    // SetUp runs once for the whole test, so each round clears the last one's remains itself.
    // create_directories then makes the folder again along with its subfolders.
    fs::remove_all(folder);
    for (const char* sub : {"a", "b", "c"}) fs::create_directories(folder / sub);
    std::ofstream(at("a/old.txt")) << "old contents";
    fs::permissions(at("a/old.txt"), fs::perms(0640));
    {
      OutputFiles files;
      const std::size_t a = files.reserve(at("a/old.txt"));
      const std::size_t b = files.reserve(at("b/new.bin"));
      const std::size_t c = files.reserve(at("c/last.txt"));
      files.write(a, "new contents");
      files.write(b, "new file");
      files.write(c, "last");
      // Done after the last write, so reserve and write have succeeded and the failure can only
      // come from commit.
      switch (spoiler) {
        case Spoiler::kTargetBecomesAFolder:
          fs::create_directory(at("c/last.txt"));
          break;
        case Spoiler::kFolderGoesAway:
          fs::remove_all(folder / "c");
          break;
        case Spoiler::kTemporaryGoesAway:
          // last.txt has not been put in place yet, so the temporary is all that c holds.
          for (const auto& e : fs::directory_iterator(folder / "c")) fs::remove(e.path());
          break;
      }
      try {
        files.commit();
        ADD_FAILURE() << "the commit went through";
      } catch (const OutputError& e) {
        // rfind with position 0 tests for a prefix. The reason after the colon differs from one
        // spoiler to another and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot write " + at("c/last.txt") + ": ", 0), 0u)
            << e.what();
      }
    }
    EXPECT_EQ(contents(at("a/old.txt")), "old contents");
    EXPECT_EQ(modeOf(at("a/old.txt")), 0640u);
    // Undoing means two things here: old.txt gets its contents and mode back, while new.bin, which
    // did not exist before, must be absent. c/last.txt is expected only where the spoiler made it
    // as a folder.
    std::set<std::string> left = {"a", "a/old.txt", "b"};
    if (spoiler != Spoiler::kFolderGoesAway) left.insert("c");
    if (spoiler == Spoiler::kTargetBecomesAFolder) left.insert("c/last.txt");
    EXPECT_EQ(allEntries(), left);
  }
}

TEST_F(OutputFilesTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  std::ofstream(at("private")) << "old";
  std::ofstream(at("shared")) << "old";
  fs::permissions(at("private"), fs::perms(0600));
  fs::permissions(at("shared"), fs::perms(0664));
  // The mask belongs to the whole process, so it is put back before the checks. Under 027 a new
  // file gets 0666 less 027, which is 0640. shared shows that a replaced file's mode is set
  // outright: masked, its 0664 would become 0640 as well.
  const mode_t umaskBefore = ::umask(027);
  {
    OutputFiles files;
    for (const char* name : {"private", "shared", "new"})
      files.write(files.reserve(at(name)), "new");
    files.commit();
  }
  ::umask(umaskBefore);
  EXPECT_EQ(modeOf(at("private")), 0600u);
  EXPECT_EQ(modeOf(at("shared")), 0664u);
  EXPECT_EQ(modeOf(at("new")), 0640u);
  EXPECT_EQ(contents(at("shared")), "new");
}

TEST_F(OutputFilesTest, EveryNameTheFileSystemTakesCanBeWritten) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when it fails or there is no limit. The check also keeps the unsigned
  // subtraction of 8 below from wrapping round.
  ASSERT_GT(longest, 8);
  const auto longestName = static_cast<std::size_t>(longest);
  // At or near the limit, a temporary name made by adding to the target's name would itself be too
  // long. With a limit of 255 the lengths are 1, 247 and 255, and 256 is refused below.
  for (const std::size_t length : {std::size_t{1}, longestName - 8, longestName}) {
    const std::string name(length, 'n');
    {
      OutputFiles files;
      files.write(files.reserve(at(name.c_str())), "contents");
      files.commit();
    }
    EXPECT_EQ(entries(), std::set<std::string>{name}) << length;
    fs::remove(at(name.c_str()));
  }
  OutputFiles files;
  const std::string tooLong = at(std::string(longestName + 1, 'n').c_str());
  try {
    files.reserve(tooLong);
    ADD_FAILURE() << "a name of " << longestName + 1 << " bytes was taken";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + tooLong + ": " + std::strerror(ENAMETOOLONG));
  }
  // The object is still alive here, so the refused reservation itself must leave no temporary; the
  // destructor cannot have tidied it away.
  EXPECT_TRUE(entries().empty());
}

TEST(Pcm16, ASampleIsRoundedToTheNearestStepOf1Over32768AndClamped) {
  // A power of two, so the half steps below are exact in a float and really are ties: 1.5 and 2.5
  // steps both go to 2. Full scale is lopsided: 1.0 would be 32768, one more than 16 bits hold,
  // and becomes 32767, while -1.0 fits exactly as -32768.
  constexpr float kStep = 1.0F / 32768;
  const struct {
    float sample;
    std::int16_t expected;
  } cases[] = {
      {0.0F, 0},
      {-0.0F, 0},
      {0.25F, 8192},
      {-0.25F, -8192},
      {kStep, 1},
      {-kStep, -1},
      // The nearest step, either side of zero.
      {0.4F * kStep, 0},
      {0.6F * kStep, 1},
      {-0.6F * kStep, -1},
      {1e-9F, 0},
      {-1e-9F, 0},
      // Halfway: to the even step.
      {0.5F * kStep, 0},
      {1.5F * kStep, 2},
      {2.5F * kStep, 2},
      {-1.5F * kStep, -2},
      // The loudest that fits, and beyond it.
      {1.0F - kStep, 32767},
      {1.0F, 32767},
      {1.5F, 32767},
      {-1.0F, -32768},
      {-1.0F - kStep, -32768},
      {-2.0F, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(recorder::pcm16(c.sample), c.expected) << c.sample;
}

// The file as a reader meets it: a plain 44-byte header of 16-bit PCM,
// 48 kHz mono, and the samples in order, little-endian.
TEST(WavFile, IsA16BitPcmFileWithThePlainHeaderAndTheSamplesInOrder) {
  const std::vector<float> samples = {0.0F, 0.25F, -0.25F, 1.0F, -1.0F, 0.5F / 32768};
  const std::string file = recorder::wavFile(samples);
  // 44 + 2 * 6 = 56 bytes. An assertion, because the reads below index the string by these
  // offsets.
  ASSERT_EQ(file.size(), 44 + 2 * samples.size());
  const auto u16 = [&file](std::size_t at) {
    // Through unsigned char first: where char is signed, a byte such as E0h would extend its sign
    // over the other half of the value.
    return static_cast<unsigned>(static_cast<unsigned char>(file[at]) |
                                 static_cast<unsigned char>(file[at + 1]) << 8);
  };
  const auto u32 = [&u16](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own eight bytes of tag and length: 56 - 8 = 48.
  EXPECT_EQ(u32(4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);     // the fmt chunk of plain PCM
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u16(22), 1u);      // mono
  EXPECT_EQ(u32(24), 48000u);  // samples a second
  EXPECT_EQ(u32(28), 96000u);  // bytes a second
  EXPECT_EQ(u16(32), 2u);      // bytes a frame
  EXPECT_EQ(u16(34), 16u);     // bits a sample
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 2 * samples.size());
  // The samples as 16-bit two's complement: 0.25 is 8192 or 2000h, and -0.25 is E000h. 1.0 is
  // clamped to 7FFFh, and the last, half a step, is a tie that goes to the even 0.
  const unsigned expected[] = {0x0000, 0x2000, 0xE000, 0x7FFF, 0x8000, 0x0000};
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(u16(44 + 2 * i), expected[i]) << i;
}

TEST(ToneList, OneLineATone) {
  const std::vector<pc::PlayedTone> tones = {{1000, 550, 2169, 16}, {33768, 0, 20, 1}};
  EXPECT_EQ(recorder::toneList(tones),
            "start_clocks,frequency_hz,divisor,periods\n1000,550,2169,16\n33768,0,20,1\n");
  // With no tones the header line is still written, so a reader can rely on finding it.
  EXPECT_EQ(recorder::toneList({}), "start_clocks,frequency_hz,divisor,periods\n");
}

}  // namespace

// The monitor's view the recorder works out from the frames alone is the one
// the machine's own refreshes give every front-end: the same frame first at
// the same refresh, over start times that put the frames' moments at every
// phase of the refresh clock.
TEST(RefreshTimeline, IsTheMachinesOwnRefreshes) {
  struct SeenFirst final : pc::RefreshListener {
    // Only refreshes marked as changed are noted. The serial is copied out as a number, which can
    // be compared later without going back to the frame.
    void refresh(const pc::Refresh& r) override {
      if (r.changed) seen.push_back({r.index, r.frame->serial});
    }
    std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
  };
  // Counts the frames that fall on a refresh's own clock, to prove that the loop met the hard
  // case: more than ten for each of the 60 runs on average.
  int onARefreshClock = 0;
  // 360000 hundredths make an hour, so the runs start at noon and at each of the next 59
  // hundredths of a second.
  for (std::uint32_t start = 12 * 360000; start < 12 * 360000 + 60; ++start) {
    pc::sim::SimOptions options;
    options.startHundredths = start;
    pc::sim::SimPc sim(options);
    SeenFirst machine;
    sim.machine().addRefreshListener(&machine);
    // The list begins with the frame already on the screen, because onFrame is set only afterwards
    // and the machine's listener may see that first frame too.
    std::vector<pc::VideoFrame> frames{sim.video().latestFrame()};
    sim.onFrame = [&frames](const pc::VideoFrame& f) { frames.push_back(f); };
    // Enter, half a second of timer clocks into the wait; the program needs the key to go on to
    // its end.
    sim.scriptKeyAfterWait(pc::kTimerInputHz / 2, pc::Keystroke{0x1C, 0x0D});
    program_frame::ProgramFrame program(sim.pc());
    try {
      // The program may end by throwing ProcessEnded, which is a normal end here.
      program.run();
    } catch (const pc::ProcessEnded&) {
    }
    sim.machine().finish();
    std::vector<std::pair<std::int64_t, std::uint64_t>> recorded;
    for (const recorder::ShownFrame& s : recorder::testing::shownFrames(frames)) {
      // ShownFrame holds an index into frames, the listener a serial, so the index is translated
      // before the two lists are compared.
      recorded.push_back({s.first, frames[s.frame].serial});
      // A frame on refresh n's own clock is first seen at n + 1, hence the clock of the refresh
      // before.
      if (frames[s.frame].at == pc::refreshClock(s.first - 1)) ++onARefreshClock;
    }
    EXPECT_EQ(recorded, machine.seen) << "start " << start;
  }
  // The busy waits end on the machine's events: most frames come on a
  // refresh's own clock, the case where the two could part.
  EXPECT_GT(onARefreshClock, 60 * 10);
}
