# Writes the GResource list of web/dist (plus the bridge script) and compiles it into C source.
# Run at build time; the output is only replaced when its content changed.
if(NOT EXISTS ${PAGES_DIR}/index.html)
  message(FATAL_ERROR "The pages are not built: ${PAGES_DIR}/index.html is missing. "
                      "Build them first: (cd web && npm ci && npm run build)")
endif()

file(GLOB_RECURSE pages RELATIVE ${PAGES_DIR} ${PAGES_DIR}/*)
list(SORT pages)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/app/norvala/pages\">\n")
foreach(page ${pages})
  if(page MATCHES "\\.(html|js|mjs|css|json|svg|map|txt|wasm)$")
    string(APPEND xml "    <file compressed=\"true\" alias=\"${page}\">${PAGES_DIR}/${page}</file>\n")
  else()
    string(APPEND xml "    <file alias=\"${page}\">${PAGES_DIR}/${page}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n")
string(APPEND xml "  <gresource prefix=\"/app/norvala/shell\">\n")
string(APPEND xml "    <file alias=\"bridge.js\">${SHELL_DIR}/bridge.js</file>\n")
string(APPEND xml "  </gresource>\n</gresources>\n")

file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/norvala.gresource.xml.new "${xml}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different
  ${WORK_DIR}/norvala.gresource.xml.new ${WORK_DIR}/norvala.gresource.xml)

execute_process(
  COMMAND ${COMPILER} --generate-source --c-name norvala_pages --target=${OUTPUT}.new
          ${WORK_DIR}/norvala.gresource.xml
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed on ${WORK_DIR}/norvala.gresource.xml")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
