#include "recorder/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/ending_signals.h"

namespace recorder {

namespace {

std::string reason(int error) {
  return std::strerror(error);
}

std::string reason() {
  return reason(errno);
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary file's name: short and of our own rather than the target's
// name with a suffix, so that every name the file system takes can be
// written.
constexpr char kTemporaryPrefix[] = ".ir-";
constexpr std::size_t kTemporaryRandom = 6;
constexpr std::size_t kTemporaryNameSize = sizeof kTemporaryPrefix + kTemporaryRandom;

std::string temporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t random[kTemporaryRandom];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: the clock and a count still make a name unlikely to
    // be taken (and a taken one is only tried again).
    static std::uint64_t count = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                          (static_cast<std::uint64_t>(::getpid()) << 32) ^
                          (++count * 0x9E3779B97F4A7C15);
    for (std::uint8_t& r : random) {
      r = static_cast<std::uint8_t>(mixed);
      mixed = mixed >> 8 | mixed << 56;
    }
  }
  std::string name = kTemporaryPrefix;
  for (const std::uint8_t r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// The temporary files where a signal handler can find them: a table that
// exists before any handler is installed, since the handler may neither
// allocate nor take a lock. Each is listed by its folder's handle and its
// name there, so that a folder renamed meanwhile loses it all the same.
// The outputs are made on one thread, so only the handler reads the table
// while it changes.
constexpr std::size_t kTemporarySlots = 32;
struct TemporarySlot {
  int folder;
  char name[kTemporaryNameSize];
  std::atomic<bool> inUse;
};
static_assert(std::atomic<bool>::is_always_lock_free);
TemporarySlot temporarySlots[kTemporarySlots];

// Returns the slot, or -1 when the table is full.
int holdTemporary(int folder, const std::string& name) {
  if (name.size() >= kTemporaryNameSize) return -1;
  for (std::size_t i = 0; i < kTemporarySlots; ++i) {
    TemporarySlot& slot = temporarySlots[i];
    if (slot.inUse.load(std::memory_order_relaxed)) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.inUse.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void releaseTemporary(int slot) {
  if (slot < 0) return;
  temporarySlots[static_cast<std::size_t>(slot)].inUse.store(false, std::memory_order_release);
}

// Every signal whose default action ends the process (SIGKILL aside, which
// cannot be handled): SIGINT and SIGPIPE too, which end the recorder as any
// other, with the real-time ones, whose numbers are known only at run time;
// and the crash signals, a fault's own or sent.
constexpr int kAlsoEnding[] = {SIGINT, SIGPIPE};
using common::kCrashSignals;

// The ending signals, without the crash signals: the ones that can be held
// back.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : common::kEndingSignals) sigaddset(&set, s);
  for (const int s : kAlsoEnding) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

// What each signal did before the handler was installed: the default, or a
// sanitizer's report for a crash.
struct sigaction previousActions[NSIG];

// A stack for the handler, for a crash that is a stack overflow.
constexpr std::size_t kHandlerStackBytes = 64 * 1024;
alignas(16) char handlerStack[kHandlerStackBytes];

// Only async-signal-safe calls here: unlinkat, sigaction, raise.
void removeTemporariesAndEnd(int signal, siginfo_t* info, void*) {
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.inUse.load(std::memory_order_acquire)) ::unlinkat(slot.folder, slot.name, 0);
  }
  ::sigaction(signal, &previousActions[signal], nullptr);
  // A fault comes again as the handler returns, to the action before (the
  // default, or a sanitizer's report of it). Any other signal is sent
  // again: it is held while its handler runs, so it ends the program as
  // the handler returns.
  bool fault = false;
  for (const int s : kCrashSignals) fault = fault || (s == signal && info->si_code > 0);
  if (!fault) ::raise(signal);
}

// Holds back the ending signals while the targets are being replaced, so
// that a signal cannot leave some replaced and others not.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A handle on a folder, for the calls relative to it; -1 with errno set.
int openFolder(int from, const std::string& path) {
  return ::openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The link `name` in `folder` holds; empty, with errno set, when it cannot
// be read.
std::string linkIn(int folder, const std::string& name) {
  std::string to(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), to.data(), to.size());
  if (n <= 0) {
    if (n == 0) errno = ENOENT;
    return "";
  }
  if (static_cast<std::size_t>(n) == to.size()) {
    errno = ENAMETOOLONG;
    return "";
  }
  to.resize(static_cast<std::size_t>(n));
  return to;
}

// A file without a name for standard output's contents, or -1: gone with
// the process, whatever ends it.
int namelessFile() {
  // A file size limit is for files, not for standard output (a pipe, say):
  // with one set, the contents wait in memory instead.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return -1;
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // No such files there: one made and its name removed at once, while the
  // signals that would leave it behind wait.
  std::string name = std::string(folder) + "/.ir-XXXXXX";
  const SignalsHeld held;
  const int made = ::mkostemp(name.data(), O_CLOEXEC);
  if (made >= 0) ::unlink(name.c_str());
  return made;
}

void writeAllAt(int fd, std::uint64_t offset, std::string_view contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(fd, p, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(reason());
    if (n == 0) throw OutputError(reason(EIO));
    p += n;
    left -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void writeAll(int fd, std::string_view contents) {
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OutputError(reason());
    if (n == 0) throw OutputError(reason(EIO));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void removeTemporariesOnSignals() {
  // Once: a second time would take the handler for the action before it.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // A crash from a stack overflow has no stack left for the handler: it
  // gets one of its own, unless the program has one (a sanitizer's).
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = handlerStack;
    ours.ss_size = sizeof handlerStack;
    ::sigaltstack(&ours, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = removeTemporariesAndEnd;
  action.sa_mask = endingSignals();
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  const auto install = [&action](int s) {
    struct sigaction before {};
    // A signal the program was started with ignored (say, a hangup under
    // a detached job) is left ignored.
    if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    previousActions[s] = before;
    ::sigaction(s, &action, nullptr);
  };
  for (const int s : common::kEndingSignals) install(s);
  for (const int s : kAlsoEnding) install(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s);
  for (const int s : kCrashSignals) install(s);
}

OutputFiles::~OutputFiles() {
  discard();
}

void OutputFiles::forgetTemporary(Output& o) {
  releaseTemporary(o.slot);
  o.slot = -1;
  o.temporary.clear();
}

void OutputFiles::discard() {
  for (Output& o : outputs_) {
    if (o.fd >= 0) ::close(o.fd);
    o.fd = -1;
    // Removed before the slot is let go, so a signal in between finds the
    // name still listed; the folder is let go last.
    if (!o.temporary.empty()) ::unlinkat(o.folder, o.temporary.c_str(), 0);
    forgetTemporary(o);
    if (o.folder >= 0) ::close(o.folder);
    o.folder = -1;
  }
}

bool OutputFiles::sameFile(const Identity& a, const Identity& b) {
  if (a.destination == Destination::kStandardOutput &&
      b.destination == Destination::kStandardOutput) {
    return true;
  }
  if (a.destination != b.destination) {
    // Standard output is a file only when it was sent to one.
    const Identity& out = a.destination == Destination::kStandardOutput ? a : b;
    const Identity& file = a.destination == Destination::kStandardOutput ? b : a;
    return out.inode != 0 && file.newName.empty() && out.device == file.device &&
           out.inode == file.inode;
  }
  return a.device == b.device && a.inode == b.inode && a.newName == b.newName;
}

std::size_t OutputFiles::reserve(const std::string& path) {
  if (path.empty()) throw OutputError("an output file name is empty");
  Output o;
  o.path = path;
  if (path == "-") {
    o.destination = Destination::kStandardOutput;
    o.fd = namelessFile();
    o.identity.destination = Destination::kStandardOutput;
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
      o.identity.device = out.st_dev;
      o.identity.inode = out.st_ino;
    }
  } else {
    try {
      reserveFile(o);
    } catch (const OutputError&) {
      if (o.folder >= 0) ::close(o.folder);
      throw;
    }
  }
  // From here on the folder's handle is closed with the output, or here.
  const auto fail = [&o](const std::string& why) {
    if (o.folder >= 0) ::close(o.folder);
    return OutputError(why);
  };
  for (const Output& other : outputs_) {
    if (!sameFile(other.identity, o.identity)) continue;
    if (o.destination == Destination::kStandardOutput &&
        other.destination == Destination::kStandardOutput) {
      throw fail("standard output (-) is named for two outputs");
    }
    if (o.fd >= 0) ::close(o.fd);
    throw fail("cannot write " + path + ": it is the file " + other.path + " names too");
  }
  outputs_.reserve(outputs_.size() + 1);
  if (o.destination == Destination::kFile) {
    // A signal between making the file and listing its name would leave
    // the file behind: it waits until the name is listed.
    int fd = -1;
    int slot = -1;
    int error = EEXIST;
    std::string temporary;
    {
      const SignalsHeld held;
      for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(o.folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = errno;
      }
      if (fd >= 0) slot = holdTemporary(o.folder, temporary);
    }
    if (fd < 0) throw fail("cannot write " + path + ": " + reason(error));
    if (slot < 0) {
      ::close(fd);
      ::unlinkat(o.folder, temporary.c_str(), 0);
      throw fail("cannot write " + path + ": too many outputs at once");
    }
    o.temporary = std::move(temporary);
    o.fd = fd;
    o.slot = slot;
  }
  outputs_.push_back(std::move(o));
  return outputs_.size() - 1;
}

// Opens the folder `o.path` stands in and finds the name it stands for
// there, following a chain of symbolic links as a program that opens the
// path to write it would, and what that name names.
void OutputFiles::reserveFile(Output& o) {
  const auto fail = [&o](const std::string& why) {
    return OutputError("cannot write " + o.path + ": " + why);
  };
  if (o.path.back() == '/') throw fail("it names a folder");
  o.folderShown = folderOf(o.path);
  o.folder = openFolder(AT_FDCWD, o.folderShown);
  if (o.folder < 0) throw fail(reason());
  o.name = nameOf(o.path);
  constexpr int kMostLinks = 40;
  for (int links = 0;; ++links) {
    struct stat entry {};
    if (::fstatat(o.folder, o.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(entry.st_mode)) {
      break;
    }
    if (links == kMostLinks) throw fail(reason(ELOOP));
    const std::string link = linkIn(o.folder, o.name);
    if (link.empty()) throw fail(reason());
    if (link.back() == '/') throw fail("it names a folder");
    const std::string linkFolder = folderOf(link);
    const int next = openFolder(link.front() == '/' ? AT_FDCWD : o.folder, linkFolder);
    if (next < 0) throw fail(reason());
    ::close(o.folder);
    o.folder = next;
    o.folderShown = link.front() == '/' ? linkFolder : joined(o.folderShown, linkFolder);
    o.name = nameOf(link);
  }
  struct stat folderEntry {};
  if (::fstat(o.folder, &folderEntry) != 0) throw fail(reason());
  o.identity = Identity{Destination::kFile, folderEntry.st_dev, folderEntry.st_ino, o.name};
  struct stat target {};
  if (::fstatat(o.folder, o.name.c_str(), &target, 0) == 0) {
    if (S_ISDIR(target.st_mode)) throw fail("it is a folder");
    if (!S_ISREG(target.st_mode)) throw fail("it is not a regular file");
    o.identity = Identity{Destination::kFile, target.st_dev, target.st_ino, ""};
  } else if (errno != ENOENT) {
    throw fail(reason());
  }
}

std::string OutputFiles::writeFailure(const Output& o, const std::string& why) {
  if (o.destination == Destination::kStandardOutput) {
    return "cannot keep what goes to standard output in a temporary file: " + why;
  }
  return "cannot write " + o.path + ": " + why;
}

void OutputFiles::write(std::size_t output, std::string_view contents) {
  Output& o = outputs_.at(output);
  if (o.destination == Destination::kStandardOutput && o.fd < 0) {
    o.standardOutput.append(contents);
  } else {
    try {
      writeAll(o.fd, contents);
    } catch (const OutputError& e) {
      throw OutputError(writeFailure(o, e.what()));
    }
  }
  o.contents = Contents::kWritten;
}

void OutputFiles::writeAt(std::size_t output, std::uint64_t offset, std::string_view contents) {
  Output& o = outputs_.at(output);
  if (o.destination == Destination::kStandardOutput && o.fd < 0) {
    if (offset > o.standardOutput.size() || contents.size() > o.standardOutput.size() - offset) {
      throw std::invalid_argument("OutputFiles::writeAt: past what was written");
    }
    o.standardOutput.replace(static_cast<std::size_t>(offset), contents.size(), contents);
  } else {
    try {
      writeAllAt(o.fd, offset, contents);
    } catch (const OutputError& e) {
      throw OutputError(writeFailure(o, e.what()));
    }
  }
  o.contents = Contents::kWritten;
}

void OutputFiles::addZeros(std::size_t output, std::uint64_t count) {
  Output& o = outputs_.at(output);
  if (o.destination == Destination::kStandardOutput && o.fd < 0) {
    o.standardOutput.append(static_cast<std::size_t>(count), '\0');
  } else {
    // The file made that much longer, its end where the next bytes go.
    const off_t at = ::lseek(o.fd, 0, SEEK_CUR);
    const auto end = static_cast<off_t>(static_cast<std::uint64_t>(at) + count);
    if (at < 0 || ::ftruncate(o.fd, end) != 0 || ::lseek(o.fd, end, SEEK_SET) != end) {
      throw OutputError(writeFailure(o, reason()));
    }
  }
  o.contents = Contents::kWritten;
}

void OutputSink::zeros(std::uint64_t count) {
  zeros_ += count;
}

void OutputSink::settleZeros() {
  if (zeros_ == 0) return;
  if (zeros_ < kBlock) {
    block_.append(static_cast<std::size_t>(zeros_), '\0');
  } else {
    writeBlock();
    files_.addZeros(output_, zeros_);
  }
  zeros_ = 0;
}

void OutputSink::write(std::string_view bytes) {
  settleZeros();
  block_.append(bytes);
  if (block_.size() >= kBlock) writeBlock();
}

void OutputSink::writeAt(std::uint64_t offset, std::string_view bytes) {
  flush();
  files_.writeAt(output_, offset, bytes);
}

void OutputSink::flush() {
  settleZeros();
  writeBlock();
}

void OutputSink::writeBlock() {
  if (block_.empty()) return;
  files_.write(output_, block_);
  block_.clear();
}

void OutputFiles::commit() {
  for (const Output& o : outputs_) {
    if (o.contents == Contents::kNone) {
      throw OutputError("cannot write " + o.path + ": nothing was made for it");
    }
  }
  prepareFiles();
  // Standard output cannot be taken back, so it goes before any file is
  // replaced: if it fails, no file is.
  writeStandardOutput();
  renameAll();
}

// Gives every temporary file its target's mode and puts it on the disk,
// then makes sure each rename can be made.
void OutputFiles::prepareFiles() {
  const mode_t fresh = newFileMode();
  for (Output& o : outputs_) {
    if (o.destination != Destination::kFile) continue;
    const auto fail = [&o](const std::string& why) {
      return OutputError("cannot write " + o.path + ": " + why);
    };
    struct stat old {};
    // A replaced file keeps its permissions; a new one gets what any
    // program's new file would.
    const mode_t mode = ::fstatat(o.folder, o.name.c_str(), &old, 0) == 0
                            ? static_cast<mode_t>(old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO))
                            : fresh;
    if (::fchmod(o.fd, mode) != 0 || ::fsync(o.fd) != 0) throw fail(reason());
    const int closed = ::close(o.fd);
    o.fd = -1;
    if (closed != 0) throw fail(reason());
  }
  // The recording takes a while; the folders may have changed meanwhile.
  for (const Output& o : outputs_) {
    if (o.destination != Destination::kFile) continue;
    const auto fail = [&o](const std::string& why) {
      return OutputError("cannot write " + o.path + ": " + why);
    };
    struct stat folder {};
    if (::fstat(o.folder, &folder) != 0) throw fail(reason());
    if (folder.st_nlink == 0) throw fail(reason(ENOENT));
    if (::faccessat(o.folder, ".", W_OK | X_OK, 0) != 0) throw fail(reason());
    struct stat target {};
    if (::fstatat(o.folder, o.name.c_str(), &target, 0) == 0) {
      if (S_ISDIR(target.st_mode)) throw fail("it is a folder");
      if (!S_ISREG(target.st_mode)) throw fail("it is not a regular file");
    } else if (errno != ENOENT) {
      throw fail(reason());
    }
  }
}

void OutputFiles::writeStandardOutput() {
  for (const Output& o : outputs_) {
    if (o.destination != Destination::kStandardOutput) continue;
    try {
      if (o.fd < 0) {
        writeAll(STDOUT_FILENO, o.standardOutput);
        continue;
      }
      // The contents from their nameless file, a block at a time.
      std::string block(64 * 1024, '\0');
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(o.fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw OutputError(reason());
        if (n == 0) break;
        writeAll(STDOUT_FILENO, std::string_view(block.data(), static_cast<std::size_t>(n)));
        at += n;
      }
    } catch (const OutputError& e) {
      throw OutputError(std::string("cannot write standard output: ") + e.what());
    }
  }
}

// Puts back every file in `replaced`, last first. Returns what could not be
// put back, for the error message.
std::string OutputFiles::undo(const std::vector<Replaced>& replaced) {
  std::string trouble;
  for (auto r = replaced.rbegin(); r != replaced.rend(); ++r) {
    const Output& o = outputs_[r->output];
    if (r->keptOld.empty()) {
      if (::unlinkat(o.folder, o.name.c_str(), 0) != 0) {
        trouble += "; " + o.path + " could not be removed again: " + reason();
      }
    } else if (::renameat(o.folder, r->keptOld.c_str(), o.folder, o.name.c_str()) != 0) {
      trouble += "; " + o.path + " could not be put back (" + reason() +
                 "), its old contents are in " + joined(o.folderShown, r->keptOld);
    }
  }
  return trouble;
}

void OutputFiles::renameAll() {
  std::vector<Replaced> replaced;
  replaced.reserve(outputs_.size());
  // Puts back what was replaced; the renamed temporary files are gone.
  const auto failAt = [this, &replaced](const Output& o, const std::string& why) {
    const std::string trouble = undo(replaced);
    for (const Replaced& r : replaced) forgetTemporary(outputs_[r.output]);
    return OutputError("cannot write " + o.path + ": " + why + trouble);
  };
  {
    const SignalsHeld held;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      Output& o = outputs_[i];
      if (o.destination != Destination::kFile) continue;
      // The old file keeps a second name until every target is in place,
      // to be put back if a later rename fails. A second hard link leaves
      // the target in place all the while; where the file system has no
      // hard links, the old file is moved aside.
      enum class KeptBy { kNothing, kLink, kMove } keptBy = KeptBy::kNothing;
      std::string keptOld;
      struct stat old {};
      if (::fstatat(o.folder, o.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        for (int attempt = 0; attempt < 100 && keptBy == KeptBy::kNothing; ++attempt) {
          std::string name = temporaryName();
          if (::linkat(o.folder, o.name.c_str(), o.folder, name.c_str(), 0) == 0) {
            keptBy = KeptBy::kLink;
          } else if (errno == EEXIST) {
            continue;
          } else {
            // No hard links here: the old file moves to a name made free
            // for it.
            const int fd =
                ::openat(o.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) break;
            ::close(fd);
            if (::renameat(o.folder, o.name.c_str(), o.folder, name.c_str()) != 0) {
              const int error = errno;
              ::unlinkat(o.folder, name.c_str(), 0);
              errno = error;
              break;
            }
            keptBy = KeptBy::kMove;
          }
          keptOld = std::move(name);
        }
        if (keptBy == KeptBy::kNothing) throw failAt(o, reason());
      }
      if (::renameat(o.folder, o.temporary.c_str(), o.folder, o.name.c_str()) != 0) {
        const std::string why = reason();
        if (keptBy == KeptBy::kLink) ::unlinkat(o.folder, keptOld.c_str(), 0);
        if (keptBy == KeptBy::kMove) {
          ::renameat(o.folder, keptOld.c_str(), o.folder, o.name.c_str());
        }
        throw failAt(o, why);
      }
      replaced.push_back(Replaced{i, std::move(keptOld)});
    }
    for (const Replaced& r : replaced) {
      const Output& o = outputs_[r.output];
      if (!r.keptOld.empty()) ::unlinkat(o.folder, r.keptOld.c_str(), 0);
      forgetTemporary(outputs_[r.output]);
    }
  }
  // The renames themselves on the disk too. Nothing can be taken back now,
  // so a folder that cannot be synced is left as it is.
  for (const Output& o : outputs_) {
    if (o.destination != Destination::kFile) continue;
    const int folder = ::openat(o.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace recorder
