# velquor_embed_files(<target> <manifest>)
# Compiles the files that <manifest> lists into <target>. Each line of the
# manifest is "<name><TAB><path>", the path relative to the project's root;
# the program finds a file by its name through desktop/window/embedded.h.
# The C++ source is made anew whenever the manifest or a listed file changes.
function(velquor_embed_files target manifest)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp)
  set(inputs ${manifest})
  if(EXISTS ${manifest})
    file(STRINGS ${manifest} lines)
    foreach(line IN LISTS lines)
      string(REPLACE "\t" ";" fields "${line}")
      list(GET fields 1 path)
      list(APPEND inputs ${PROJECT_SOURCE_DIR}/${path})
    endforeach()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DROOT=${PROJECT_SOURCE_DIR} -DOUT=${out}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding the window's page and assets"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
