# The host PC's timer side: the processor with its timer thread. The sound
# itself is front/audio's (show_audio).
add_library(show_host_sound host_cpu.cpp)
target_link_libraries(show_host_sound PUBLIC show_platform show_audio)

if(BUILD_TESTING)
  # Real threads and real time: these also run under ThreadSanitizer.
  add_executable(host_sound_test tests/sound_host_cpu_test.cpp)
  target_link_libraries(host_sound_test PRIVATE show_host_sound GTest::gtest_main)
  gtest_discover_tests(host_sound_test DISCOVERY_TIMEOUT 30 PROPERTIES LABELS threads TIMEOUT 120)
endif()
