# The console font built into a program, for one that has no files to read
# it from (the web page): the PSF's header and its first 256 glyphs as a C++
# array behind pixels/embedded_font.h, written at build time from the
# installed font (gzip-compressed or not).
#
#   include(pixels/embed_font.cmake)
#   pixels_embedded_font(TARGET FONT_FILE)  # a library with pixels::embeddedFontFile()
#
# Run as a script (cmake -DFONT=... -DOUTPUT=... -P embed_font.cmake), it
# writes that library's source.
if(CMAKE_SCRIPT_MODE_FILE)
  set(plain ${OUTPUT}.psf)
  # -f passes a file that is not compressed through as it is.
  execute_process(COMMAND gzip -dcf ${FONT} OUTPUT_FILE ${plain} RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "font ${FONT}: ${error}")
  endif()
  file(READ ${plain} header LIMIT 4 HEX)
  string(LENGTH "${header}" headerDigits)
  if(headerDigits LESS 8 OR NOT header MATCHES "^3604")
    message(FATAL_ERROR "font ${FONT}: not a PSF1 console font")
  endif()
  string(SUBSTRING "${header}" 6 2 heightDigits)
  math(EXPR height "0x${heightDigits}")
  math(EXPR glyphBytes "256 * ${height}")
  file(READ ${plain} glyphs OFFSET 4 LIMIT ${glyphBytes} HEX)
  file(REMOVE ${plain})
  string(LENGTH "${glyphs}" glyphDigits)
  math(EXPR wanted "2 * ${glyphBytes}")
  if(height EQUAL 0 OR NOT glyphDigits EQUAL wanted)
    message(FATAL_ERROR "font ${FONT}: the font file is cut short")
  endif()
  # One glyph a line. The header keeps the magic and the height; its mode
  # says 256 glyphs and no Unicode table, which is what is kept.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${glyphs}")
  math(EXPR lineChars "5 * ${height}")
  set(lines "")
  string(LENGTH "${bytes}" total)
  foreach(start RANGE 0 ${total} ${lineChars})
    if(start LESS total)
      string(SUBSTRING "${bytes}" ${start} ${lineChars} line)
      string(APPEND lines "    ${line}\n")
    endif()
  endforeach()
  file(WRITE ${OUTPUT}.new
       "// Written at build time by pixels/embed_font.cmake from ${FONT}.\n"
       "#include \"pixels/embedded_font.h\"\n\n"
       "namespace pixels {\n\nnamespace {\n\n"
       "constexpr std::uint8_t kFontFile[] = {\n"
       "    0x36, 0x04, 0x00, 0x${heightDigits},\n"
       "${lines}};\n\n"
       "}  // namespace\n\n"
       "std::span<const std::uint8_t> embeddedFontFile() {\n  return kFontFile;\n}\n\n"
       "}  // namespace pixels\n")
  file(RENAME ${OUTPUT}.new ${OUTPUT})
  return()
endif()

set(PIXELS_EMBED_FONT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(pixels_embedded_font target font)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DFONT=${font} -DOUTPUT=${source} -P ${PIXELS_EMBED_FONT_SCRIPT}
    DEPENDS ${font} ${PIXELS_EMBED_FONT_SCRIPT}
    COMMENT "Building the console font into ${target}"
    VERBATIM)
  add_library(${target} ${source})
endfunction()
