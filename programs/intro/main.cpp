// The show in the user's terminal. The program takes no arguments.
#include "programs/intro/host_show.h"

int main() {
  return programs::runShowOnHost();
}
