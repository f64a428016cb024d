// Output files that are written whole or not at all.
//
// Each file is first written to a temporary file beside it (same folder,
// so the rename cannot cross file systems); only when every output has its
// contents, on disk, and every target can still be replaced are the
// temporary files renamed over their targets. A rename that fails even so
// puts back every file already replaced. Whatever fails on the way, the
// temporary files are removed and no target is left changed.
//
// Each target's folder is opened once, when the output is reserved, and
// everything after goes through that handle: a folder renamed meanwhile
// still gets its file (and loses its temporary file), and a folder whose
// path is longer than the system's longest path can be written.
//
// An output is known by the file it names, not by the spelling of its
// name: "x", "./x", a link to x and a second name of x are one output.
// "-" names standard output, which cannot be taken back: its contents wait
// in a temporary file of their own, one without a name (in $TMPDIR, else
// /tmp; in memory where none can be made, or under a file size limit),
// until every output has them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/writer.h"

namespace recorder {

// An output that cannot be written; what() is one line naming the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Removes the temporary files of every OutputFiles when a signal ends the
// program, which then ends as that signal would have ended it: every signal
// whose default action ends a process (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, the real-time
// signals and the others) and the crash signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT), a stack overflow included. A signal ignored when this is
// called stays ignored.
void removeTemporariesOnSignals();

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();  // removes the temporary files not yet renamed

  // Makes the temporary file for `path` at once, so an unwritable path, or
  // a file already named for another output, is found before any work is
  // done. Returns its number for write().
  std::size_t reserve(const std::string& path);

  // Adds to the output's contents.
  void write(std::size_t output, std::string_view contents);
  // Writes over the contents from `offset` on, which must have been
  // written already (a header whose sizes are known only at the end).
  void writeAt(std::size_t output, std::uint64_t offset, std::string_view contents);
  // Adds `count` zero bytes, as a hole where the file system has them.
  void addZeros(std::size_t output, std::uint64_t count);

  // Writes standard output, then renames every temporary file over its
  // target; all of them, or (short of a crash) none.
  void commit();

 private:
  enum class Destination { kFile, kStandardOutput };
  enum class Contents { kNone, kWritten };

  // What an output names: an existing file by its device and inode, a file
  // still to be made by its folder's device and inode and its name.
  struct Identity {
    Destination destination = Destination::kFile;
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // empty for an existing file
  };

  struct Output {
    std::string path;         // as given, for messages
    std::string folderShown;  // the target's folder as reached, for messages
    int folder = -1;          // the target's folder, links followed (O_PATH)
    std::string name;         // the target's name in it
    std::string temporary;    // the temporary file's name in it
    Destination destination = Destination::kFile;
    Identity identity;
    int fd = -1;
    int slot = -1;  // where the signal handler finds the temporary's name
    Contents contents = Contents::kNone;
    // For standard output: fd is the nameless temporary file; without one,
    // the contents are kept here.
    std::string standardOutput;
  };

  // What commit() did to one target, so that it can be undone.
  struct Replaced {
    std::size_t output = 0;
    std::string keptOld;  // the old file's second name in its folder; empty if none
  };

  static bool sameFile(const Identity& a, const Identity& b);
  static std::string writeFailure(const Output& o, const std::string& why);
  void reserveFile(Output& o);
  void prepareFiles();
  void writeStandardOutput();
  void renameAll();
  std::string undo(const std::vector<Replaced>& replaced);
  void forgetTemporary(Output& o);
  void discard();

  std::vector<Output> outputs_;
};

// A writer's bytes into one output of an OutputFiles, gathered into blocks
// of some tens of kilobytes so that a writer may hand over a few bytes at a
// time. flush() before the files are committed.
class OutputSink final : public ByteSink {
 public:
  OutputSink(OutputFiles& files, std::size_t output) : files_(files), output_(output) {}
  void write(std::string_view bytes) override;
  void writeAt(std::uint64_t offset, std::string_view bytes) override;
  // Zeros told one after another are one run: a run of at least a block
  // becomes a hole, a shorter one written zeros.
  void zeros(std::uint64_t count) override;
  void flush();

 private:
  void settleZeros();
  void writeBlock();

  static constexpr std::size_t kBlock = 64 * 1024;
  OutputFiles& files_;
  std::size_t output_;
  std::string block_;
  std::uint64_t zeros_ = 0;  // the zeros told since the last bytes
};

}  // namespace recorder
