# The host PC's terminal side: the screen presenter, the keyboard, DOS, and
# the terminal session that holds the user's terminal while the show runs.
# The pure parts they drive (renderer, key decoder, code page 437) are
# show_terminal, in front/terminal.

add_library(show_host_terminal
  ${CMAKE_CURRENT_LIST_DIR}/terminal_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_dos.cpp)
target_link_libraries(show_host_terminal PUBLIC show_terminal show_platform Threads::Threads)

# A small program that shows a screen and reads one key: the end-to-end
# tests and the benchmarks run it in a real terminal.
add_executable(terminal_demo ${CMAKE_CURRENT_LIST_DIR}/tests/terminal_demo.cpp)
target_link_libraries(terminal_demo PRIVATE show_host_terminal)

if(BUILD_TESTING)
  pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
  show_test(host_terminal_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/host_dos_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/pty_test.cpp
    LIBS show_host_terminal PkgConfig::VTERM)

  # The refresh thread, also run under ThreadSanitizer.
  add_executable(host_presenter_test ${CMAKE_CURRENT_LIST_DIR}/tests/presenter_test.cpp)
  target_link_libraries(host_presenter_test PRIVATE show_host_terminal PkgConfig::VTERM
                        GTest::gtest_main)
  gtest_discover_tests(host_presenter_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads TIMEOUT 120)

  find_program(TMUX_PROGRAM tmux)
  if(TMUX_PROGRAM)
    add_test(NAME host_terminal_tmux
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/tmux_test.sh $<TARGET_FILE:terminal_demo>)
    set_tests_properties(host_terminal_tmux PROPERTIES TIMEOUT 120)
  endif()
endif()

# Bytes per frame beside ncurses, idle CPU, start-up time. Not a test:
# run build/<preset>/terminal_bench by hand.
pkg_check_modules(NCURSES IMPORTED_TARGET ncursesw)
if(NCURSES_FOUND)
  add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/../../bench/terminal/terminal_bench.cpp)
  target_link_libraries(terminal_bench PRIVATE show_terminal PkgConfig::NCURSES)
  target_compile_definitions(terminal_bench PRIVATE
                             TERMINAL_DEMO_PATH="$<TARGET_FILE:terminal_demo>")
  add_dependencies(terminal_bench terminal_demo)
endif()
