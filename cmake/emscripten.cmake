# The browser build (the web preset): Debian's Emscripten, its own CMake
# platform file, and the browser's compiler for C++. Emscripten's link step
# runs its JavaScript optimiser under node, which finds the parser it needs
# among Debian's node modules.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE SHOW_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT SHOW_EMSCRIPTEN_ROOT)
  set(SHOW_EMSCRIPTEN_ROOT /usr/share/emscripten)
endif()
include(${SHOW_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

set(SHOW_NODE_PATH /usr/share/nodejs)
set(ENV{NODE_PATH} ${SHOW_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${SHOW_NODE_PATH})
