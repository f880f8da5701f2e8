# cmake -P EmbedPng.cmake -DOUTPUT=<file.cpp> -DNAMES="a;b" -DDIR=<images dir>
# Writes each <DIR>/<name>.png as `const unsigned char <name>_png[]` with its
# length `<name>_png_len`, byte for byte.
set(text "// Generated from ui/images by EmbedPng.cmake; do not edit.\n#include \"ui/GfxResData.h\"\n")
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}.png" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 row)
  string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\nconst unsigned char ${name}_png[] = {\n    ${bytes}\n};\n"
                     "const uint32_t ${name}_png_len = ${length};\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
