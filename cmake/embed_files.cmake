# Writes OUT, a C++ source holding the bytes of every file that MANIFEST
# lists (see embed.cmake), for the table in desktop/window/embedded.h.
set(arrays "")
set(entries "")
set(index 0)
if(EXISTS ${MANIFEST})
  file(STRINGS ${MANIFEST} lines)
else()
  set(lines "")
endif()
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  if(NOT EXISTS ${ROOT}/${path})
    message(FATAL_ERROR "embedding: ${path} is missing (run scripts/setup, which runs npm ci)")
  endif()
  file(READ ${ROOT}/${path} hex HEX)
  file(SIZE ${ROOT}/${path} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps an empty file's array legal; the size excludes it.
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp
"// Made by cmake/embed_files.cmake; do not edit.
#include \"desktop/window/embedded.h\"

namespace velquor::desktop::window {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${entries}    {nullptr, {}},
};
}  // namespace

const EmbeddedFile* embeddedFiles() { return kFiles; }

}  // namespace velquor::desktop::window
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
