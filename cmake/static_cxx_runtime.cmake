# The C++ runtime linked into a program instead of loaded with it: the
# dynamic loader then has no libstdc++ and libgcc_s to map, relocate and
# bind symbols against at every start, which was a good part of the
# terminal show's time from exec to its first frame. Only the program's
# own libstdc++ symbols are in it (nothing is exported), so a library that
# brings the shared runtime along (a sound plugin) keeps its own.
#
# Left out under the sanitizers, whose runtimes expect the shared one, and
# with SHOW_STATIC_CXX_RUNTIME=OFF.
option(SHOW_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically into the terminal show" ON)

function(show_static_cxx_runtime target)
  if(SHOW_STATIC_CXX_RUNTIME AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
