#include "recorder/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// The temporary files' names where a signal handler can read them: a table
// that exists before any handler is installed, since the handler may
// neither allocate nor take a lock. The outputs are made on one thread, so
// only the handler reads the table while it changes.
constexpr std::size_t kTemporarySlots = 32;
struct TemporarySlot {
  char name[PATH_MAX];
  std::atomic<bool> inUse;
};
static_assert(std::atomic<bool>::is_always_lock_free);
TemporarySlot temporarySlots[kTemporarySlots];

// Returns the slot, or -1 when the table is full.
int holdTemporary(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < kTemporarySlots; ++i) {
    TemporarySlot& slot = temporarySlots[i];
    if (slot.inUse.load(std::memory_order_relaxed)) continue;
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

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Only async-signal-safe calls here: unlink, sigaction, raise.
void removeTemporariesAndEnd(int signal) {
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.inUse.load(std::memory_order_acquire)) ::unlink(slot.name);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // The signal is held while its handler runs, so it ends the program as
  // the handler returns.
  ::raise(signal);
}

// Holds back the ending signals while the targets are being replaced, so
// that a signal cannot leave some replaced and others not.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kEndingSignals) sigaddset(&held, s);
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
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Where a chain of symbolic links ends, as a program that opens `path` to
// write it would get there; empty, with errno set, when it cannot be read.
std::string followLinks(std::string path) {
  constexpr int kMostLinks = 40;
  for (int links = 0;; ++links) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path;
    if (links == kMostLinks) {
      errno = ELOOP;
      return "";
    }
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) == sizeof to) {
      errno = ENAMETOOLONG;
      return "";
    }
    const std::string link(to, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : joined(folderOf(path), link);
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
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  for (int s : kEndingSignals) {
    struct sigaction before {};
    // A signal the program was started with ignored (say, a hangup under
    // a detached job) is left ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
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
    // name still listed.
    if (!o.temporary.empty()) ::unlink(o.temporary.c_str());
    forgetTemporary(o);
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
    o.identity.destination = Destination::kStandardOutput;
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
      o.identity.device = out.st_dev;
      o.identity.inode = out.st_ino;
    }
  } else {
    reserveFile(o);
  }
  for (const Output& other : outputs_) {
    if (!sameFile(other.identity, o.identity)) continue;
    if (o.destination == Destination::kStandardOutput &&
        other.destination == Destination::kStandardOutput) {
      throw OutputError("standard output (-) is named for two outputs");
    }
    throw OutputError("cannot write " + path + ": it is the file " + other.path + " names too");
  }
  outputs_.reserve(outputs_.size() + 1);
  if (o.destination == Destination::kFile) {
    // A short name of our own rather than the target's name with a suffix,
    // so that every name the file system takes can be written.
    std::string temporary = joined(o.folder, ".ir-XXXXXX");
    // A signal between making the file and listing its name would leave
    // the file behind: it waits until the name is listed.
    int fd = -1;
    int slot = -1;
    int error = 0;
    {
      const SignalsHeld held;
      fd = ::mkstemp(temporary.data());
      error = errno;
      if (fd >= 0) slot = holdTemporary(temporary);
    }
    if (fd < 0) throw OutputError("cannot write " + path + ": " + reason(error));
    if (slot < 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw OutputError("cannot write " + path + ": too many outputs at once");
    }
    o.temporary = std::move(temporary);
    o.fd = fd;
    o.slot = slot;
  }
  outputs_.push_back(std::move(o));
  return outputs_.size() - 1;
}

// Finds the folder and name `o.path` stands for, and what it names.
void OutputFiles::reserveFile(Output& o) {
  const auto fail = [&o](const std::string& why) {
    return OutputError("cannot write " + o.path + ": " + why);
  };
  if (o.path.back() == '/') throw fail("it names a folder");
  const std::string reached = followLinks(o.path);
  if (reached.empty()) throw fail(reason());
  const std::string name = nameOf(reached);
  if (name.empty()) throw fail("it names a folder");
  char folder[PATH_MAX];
  if (::realpath(folderOf(reached).c_str(), folder) == nullptr) throw fail(reason());
  struct stat folderEntry {};
  if (::stat(folder, &folderEntry) != 0) throw fail(reason());
  if (!S_ISDIR(folderEntry.st_mode)) throw fail(reason(ENOTDIR));
  o.folder = folder;
  o.target = joined(o.folder, name);
  o.identity = Identity{Destination::kFile, folderEntry.st_dev, folderEntry.st_ino, name};
  struct stat target {};
  if (::stat(o.target.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) throw fail("it is a folder");
    if (!S_ISREG(target.st_mode)) throw fail("it is not a regular file");
    o.identity = Identity{Destination::kFile, target.st_dev, target.st_ino, ""};
  } else if (errno != ENOENT) {
    throw fail(reason());
  }
}

void OutputFiles::write(std::size_t output, std::string_view contents) {
  Output& o = outputs_.at(output);
  if (o.destination == Destination::kStandardOutput) {
    o.standardOutput.append(contents);
  } else {
    try {
      writeAll(o.fd, contents);
    } catch (const OutputError& e) {
      throw OutputError("cannot write " + o.path + ": " + e.what());
    }
  }
  o.contents = Contents::kWritten;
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
    const mode_t mode = ::stat(o.target.c_str(), &old) == 0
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
    if (::stat(o.folder.c_str(), &folder) != 0) throw fail(reason());
    if (!S_ISDIR(folder.st_mode)) throw fail(reason(ENOTDIR));
    if (::access(o.folder.c_str(), W_OK | X_OK) != 0) throw fail(reason());
    struct stat target {};
    if (::stat(o.target.c_str(), &target) == 0) {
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
      writeAll(STDOUT_FILENO, o.standardOutput);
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
      if (::unlink(o.target.c_str()) != 0) {
        trouble += "; " + o.path + " could not be removed again: " + reason();
      }
    } else if (::rename(r->keptOld.c_str(), o.target.c_str()) != 0) {
      trouble += "; " + o.path + " could not be put back (" + reason() +
                 "), its old contents are in " + r->keptOld;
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
      if (::lstat(o.target.c_str(), &old) == 0) {
        for (int attempt = 0; attempt < 100 && keptBy == KeptBy::kNothing; ++attempt) {
          std::string name = joined(o.folder, ".ir-XXXXXX");
          const int fd = ::mkstemp(name.data());
          if (fd < 0) break;
          ::close(fd);
          ::unlink(name.c_str());
          if (::link(o.target.c_str(), name.c_str()) == 0) {
            keptBy = KeptBy::kLink;
          } else if (errno == EEXIST) {
            continue;
          } else if (::rename(o.target.c_str(), name.c_str()) == 0) {
            keptBy = KeptBy::kMove;
          } else {
            break;
          }
          keptOld = std::move(name);
        }
        if (keptBy == KeptBy::kNothing) throw failAt(o, reason());
      }
      if (::rename(o.temporary.c_str(), o.target.c_str()) != 0) {
        const std::string why = reason();
        if (keptBy == KeptBy::kLink) ::unlink(keptOld.c_str());
        if (keptBy == KeptBy::kMove) ::rename(keptOld.c_str(), o.target.c_str());
        throw failAt(o, why);
      }
      replaced.push_back(Replaced{i, std::move(keptOld)});
    }
    for (const Replaced& r : replaced) {
      if (!r.keptOld.empty()) ::unlink(r.keptOld.c_str());
      forgetTemporary(outputs_[r.output]);
    }
  }
  // The renames themselves on the disk too. Nothing can be taken back now,
  // so a folder that cannot be synced is left as it is.
  for (const Output& o : outputs_) {
    if (o.destination != Destination::kFile) continue;
    const int folder = ::open(o.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace recorder
