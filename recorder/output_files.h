// Output files that are written whole or not at all.
//
// Each file is first written to a temporary file beside it (same folder,
// so the rename cannot cross file systems); only when every output has its
// contents are the temporary files renamed over their targets. Whatever
// fails on the way, the temporary files are removed and no target is
// touched.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recorder {

// An output that cannot be written; what() is one line naming the path.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();  // removes the temporary files not yet renamed

  // Makes the temporary file for `path` at once, so an unwritable path is
  // found before any work is done. Returns its number for write().
  std::size_t reserve(const std::string& path);

  void write(std::size_t output, std::string_view contents);

  // Renames every temporary file over its target.
  void commit();

 private:
  struct Output {
    std::string path;
    std::string temporary;
    int fd = -1;
    bool written = false;
  };
  void discard();

  std::vector<Output> outputs_;
};

}  // namespace recorder
