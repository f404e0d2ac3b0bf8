# velloran_add_frontend(<target> <folder> [DEPENDS <targets or files>...])
#
# Packs every file under <folder> into a GResource compiled into the
# executable <target>, under the prefix that the shell serves as
# app://localhost/ (shell::kFrontendResourcePrefix): <folder>/index.html
# becomes app://localhost/index.html. A folder produced by a build step names
# that step in DEPENDS; its files are listed when CMake configures.
function(velloran_add_frontend target folder)
  cmake_parse_arguments(PARSE_ARGV 2 FRONTEND "" "" "DEPENDS")
  get_filename_component(folder "${folder}" ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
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
