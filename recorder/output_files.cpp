#include "recorder/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace recorder {

namespace {

std::string reason() {
  return std::strerror(errno);
}

// The permissions a new file gets: 0666 less the process's umask.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFiles::~OutputFiles() {
  discard();
}

void OutputFiles::discard() {
  for (Output& o : outputs_) {
    if (o.fd >= 0) ::close(o.fd);
    o.fd = -1;
    if (!o.temporary.empty()) ::unlink(o.temporary.c_str());
    o.temporary.clear();
  }
}

std::size_t OutputFiles::reserve(const std::string& path) {
  const auto fail = [&path](const std::string& why) {
    return OutputError("cannot write " + path + ": " + why);
  };
  if (path.empty()) throw OutputError("an output file name is empty");
  if (path.back() == '/') throw fail("it names a folder");
  for (const Output& o : outputs_) {
    if (o.path == path) throw fail("it is named for two outputs");
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) throw fail("it is a folder");
    if (!S_ISREG(target.st_mode)) throw fail("it is not a regular file");
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw fail(reason());
  ::fchmod(fd, newFileMode());
  outputs_.push_back(Output{path, temporary, fd, false});
  return outputs_.size() - 1;
}

void OutputFiles::write(std::size_t output, std::string_view contents) {
  Output& o = outputs_.at(output);
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    const ssize_t n = ::write(o.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw OutputError("cannot write " + o.path + ": " + reason());
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  o.written = true;
}

void OutputFiles::commit() {
  for (Output& o : outputs_) {
    if (!o.written) throw OutputError("cannot write " + o.path + ": nothing was made for it");
    const int closed = ::close(o.fd);
    o.fd = -1;
    if (closed != 0) throw OutputError("cannot write " + o.path + ": " + reason());
  }
  for (Output& o : outputs_) {
    if (::rename(o.temporary.c_str(), o.path.c_str()) != 0) {
      throw OutputError("cannot write " + o.path + ": " + reason());
    }
    o.temporary.clear();
  }
}

}  // namespace recorder
