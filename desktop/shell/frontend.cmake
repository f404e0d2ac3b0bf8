# velloran_add_frontend(<target> <folder> [FILES <names>...] [DEPENDS <targets or files>...])
#
# Packs the files under <folder> into a GResource compiled into the
# executable <target>, under the prefix that the shell serves as
# app://localhost/ (shell::kFrontendResourcePrefix): <folder>/index.html
# becomes app://localhost/index.html. Without FILES, every file of the folder
# is packed, as listed when CMake configures. A folder that a build step
# fills names its files (relative to <folder>) in FILES, since they do not
# exist yet at configure time, and that step in DEPENDS.
function(velloran_add_frontend target folder)
  cmake_parse_arguments(PARSE_ARGV 2 FRONTEND "" "" "FILES;DEPENDS")
  get_filename_component(folder "${folder}" ABSOLUTE)
  if(FRONTEND_FILES)
    set(files ${FRONTEND_FILES})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  endif()
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "velloran_add_frontend: ${folder} holds no files")
  endif()

  set(entries "")
  set(inputs "")
  foreach(file IN LISTS files)
    string(APPEND entries "    <file>${file}</file>\n")
    list(APPEND inputs "${folder}/${file}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_frontend")
  file(CONFIGURE OUTPUT "${out}.gresource.xml" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/com/ardentic/translate/frontend\">
${entries}  </gresource>
</gresources>
")
  # A target name such as velloran-desktop is not a C identifier.
  string(MAKE_C_IDENTIFIER "${target}" c_name)
  add_custom_command(
    OUTPUT "${out}.c"
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir "${folder}" --target "${out}.c"
            --generate-source --c-name "${c_name}_frontend" "${out}.gresource.xml"
    DEPENDS "${out}.gresource.xml" ${inputs} ${FRONTEND_DEPENDS}
    COMMENT "Packing the frontend ${folder} into ${target}"
    VERBATIM)
  # Generated C: long string literals and GLib's own idioms are not ours to fix.
  set_source_files_properties("${out}.c" PROPERTIES COMPILE_OPTIONS "-w")
  target_sources(${target} PRIVATE "${out}.c")
  target_link_libraries(${target} PRIVATE PkgConfig::GIO)
endfunction()
