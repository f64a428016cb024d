# The host PC's terminal side: the screen presenter, the keyboard, DOS, and
# the terminal session that holds the user's terminal while the show runs.

# The terminal's pure parts: CP437, the key decoder, the screen renderer.
add_library(show_host_terminal
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_renderer.cpp)
target_link_libraries(show_host_terminal PUBLIC show_platform)

if(BUILD_TESTING)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  show_test(host_terminal_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/key_decoder_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/screen_renderer_test.cpp
    LIBS show_host_terminal PkgConfig::VTERM)
endif()

show_fuzz_target(key_decoder_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/key_decoder_fuzz.cpp
  LIBS show_host_terminal
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/key_decoder
  DICTIONARY ${CMAKE_CURRENT_LIST_DIR}/fuzz/key_decoder.dict)
if(SHOW_FUZZ)
  # The presenter against a terminal emulator (the tests' libvterm screen).
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  find_package(GTest REQUIRED)
  show_fuzz_target(screen_renderer_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/screen_renderer_fuzz.cpp
    LIBS show_host_terminal PkgConfig::VTERM GTest::gtest
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/screen_renderer)
endif()

