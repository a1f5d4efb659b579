# The studio's page (HTML, CSS, JavaScript) goes into the tool as byte arrays,
# made at build time from the files in this folder.
set(VERGISCOPE_STUDIO_PAGE_FILES
  ${CMAKE_SOURCE_DIR}/tool/studio/page/index.html
  ${CMAKE_SOURCE_DIR}/tool/studio/page/studio.css
  ${CMAKE_SOURCE_DIR}/tool/studio/page/studio.js)
# The list goes to the script with "|" between names, as one argument.
string(REPLACE ";" "|" VERGISCOPE_STUDIO_PAGE_LIST "${VERGISCOPE_STUDIO_PAGE_FILES}")
set(VERGISCOPE_STUDIO_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/studio_page_files.cpp)
add_custom_command(
  OUTPUT ${VERGISCOPE_STUDIO_PAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${VERGISCOPE_STUDIO_PAGE_SOURCE} "-DFILES=${VERGISCOPE_STUDIO_PAGE_LIST}"
          -P ${CMAKE_SOURCE_DIR}/tool/studio/page/embed.cmake
  DEPENDS ${VERGISCOPE_STUDIO_PAGE_FILES} ${CMAKE_SOURCE_DIR}/tool/studio/page/embed.cmake
  COMMENT "Embedding the studio's page"
  VERBATIM)
