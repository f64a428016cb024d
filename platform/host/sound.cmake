# The host PC's timer and sound side: the processor with its timer thread, and
# the audio output through SDL2.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

add_library(show_host_sound host_cpu.cpp audio_out.cpp)
target_link_libraries(show_host_sound PUBLIC show_platform show_speaker PRIVATE PkgConfig::SDL2 ${CMAKE_DL_LIBS})

if(BUILD_TESTING)
  # Real threads and real time: these also run under ThreadSanitizer.
  add_executable(host_sound_test tests/sound_host_cpu_test.cpp tests/sound_audio_out_test.cpp)
  target_link_libraries(host_sound_test PRIVATE show_host_sound GTest::gtest_main)
  gtest_discover_tests(host_sound_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads TIMEOUT 120)
endif()

# Figures for the sound: a program that prints them, not run by ctest.
if(EXISTS ${PROJECT_SOURCE_DIR}/bench/sound/CMakeLists.txt)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench/sound ${PROJECT_BINARY_DIR}/bench/sound)
endif()
