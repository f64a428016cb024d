# The web page's build (the web preset): the show's core, pixels, the
# speaker's renderer and the web front-end, compiled to WebAssembly. No test
# framework and no media library: the browser is the page's media layer.
include_directories(${CMAKE_SOURCE_DIR})
# The show ends by throwing (DOS's terminate), so exceptions are caught in
# the browser too; Emscripten leaves catching out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Bulk memory: the pictures' row copies and fills are the machine's own
# memory.copy and memory.fill instructions, not a loop in the program or a
# call out to the page's script for each row (every browser since 2021 has
# them).
add_compile_options(-mbulk-memory)
add_link_options(-mbulk-memory)

foreach(folder common platform speaker console services program_frame intro front/keys front/terminal front/text run)
  add_subdirectory(${folder})
endforeach()

# pixels/ as the page needs it: the painter, the scaling plan, the picture
# schedule, the monitor's picture in its two looks, and the font built into the program (the page reads no files):
# the font parser without the font file reader, which needs zlib.
add_library(show_pixels ${CMAKE_SOURCE_DIR}/pixels/font.cpp ${CMAKE_SOURCE_DIR}/pixels/text_painter.cpp
                        ${CMAKE_SOURCE_DIR}/pixels/aspect_scaling.cpp
                        ${CMAKE_SOURCE_DIR}/pixels/picture_schedule.cpp
                        ${CMAKE_SOURCE_DIR}/pixels/sharp_scaler.cpp
                        ${CMAKE_SOURCE_DIR}/pixels/monitor_picture.cpp
                        ${CMAKE_SOURCE_DIR}/pixels/crt_look.cpp)
target_link_libraries(show_pixels PUBLIC show_platform)
include(${CMAKE_SOURCE_DIR}/pixels/embed_font.cmake)
pixels_embedded_font(show_pixels_font /usr/share/consolefonts/default8x16.psf.gz)

add_subdirectory(front/web)
add_subdirectory(programs/intro-web)
