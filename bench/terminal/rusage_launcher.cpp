// Starts a program as its own child and tells terminal_bench, through a
// pipe, the child's process id and, when it has ended, its exit status and
// the largest resident set it had (wait4's ru_maxrss).
//
//   rusage_launcher FD PROGRAM [ARGUMENT...]
//
// Why a launcher: a process's ru_maxrss counts the resident set of whatever
// the process was before it called exec, so a program forked straight from
// the benchmark (many megabytes resident) would report at least the
// benchmark's size. A child of this small program starts from a resident set
// well below any program measured; this program's own is written on the
// pipe too, as the bound of what it can add.
//
// The launcher runs in the benchmark's pty as the session's leader, the
// program in the same process group, so the program owns the terminal as it
// would under a shell. Once the program runs, the launcher lets go of the
// terminal, so that the pty reads end when the program ends.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// This process's resident set now, in kB (VmRSS of /proc/self/status).
long residentKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: rusage_launcher FD PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const int report = std::atoi(argv[1]);
  const long ownKb = residentKb();
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    close(report);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  dprintf(report, "pid=%d\nlauncher_rss_kb=%ld\n", static_cast<int>(child), ownKb);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 127;
  dprintf(report, "maxrss_kb=%ld\nstatus=%d\n", usage.ru_maxrss, status);
  close(report);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
