// The window's peer for the figures: the least an SDL program does to show
// one picture, opened as the window is (720 x 540, resizable, centred,
// SDL's renderer of choice) and presenting one picture of 720 x 540 pixels
// (raw RGB, 3 bytes a pixel, from FILE) through a streaming texture; then
// it waits for its close or a signal.
//   window_peer TITLE FILE
#include <SDL.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: window_peer TITLE FILE\n", stderr);
    return 2;
  }
  constexpr int kWidth = 720, kHeight = 540;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth * kHeight * 3));
  FILE* file = std::fopen(argv[2], "rb");
  if (file == nullptr || std::fread(rgb.data(), 1, rgb.size(), file) != rgb.size()) {
    std::fprintf(stderr, "window_peer: cannot read %s\n", argv[2]);
    return 2;
  }
  std::fclose(file);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow(argv[1], SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kWidth, kHeight, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer != nullptr
                             ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24,
                                                 SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                             : nullptr;
  if (texture == nullptr) {
    std::fprintf(stderr, "window_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_UpdateTexture(texture, nullptr, rgb.data(), kWidth * 3);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
    }
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
