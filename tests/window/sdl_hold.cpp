// SDL held in the window's end, for the window's end-to-end tests: preloaded
// into the window's program, this SDL_DestroyWindow never returns, as SDL's
// own may not when the X server never sends what it waits for. The program
// must end all the same, within its end's deadline (front/window/
// end_deadline.h).
#include <unistd.h>

extern "C" void SDL_DestroyWindow(void* window);

extern "C" void SDL_DestroyWindow(void* /*window*/) {
  for (;;) ::pause();
}
