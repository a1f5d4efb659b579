# What the studio's server needs: cpp-httplib, header-only, from Debian's
# source package (scripts/setup.sh unpacks it), nlohmann-json for its answers,
# and the platform's threads and sockets.
set(VERGISCOPE_DEB_SRC "$ENV{VERGISCOPE_DEB_SRC}")
if(NOT VERGISCOPE_DEB_SRC)
  set(VERGISCOPE_DEB_SRC /var/cache/vergiscope/deb-src)
endif()
find_path(VERGISCOPE_HTTPLIB_DIR httplib.h PATHS ${VERGISCOPE_DEB_SRC}/cpp-httplib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VERGISCOPE_HTTPLIB_DIR)
  message(FATAL_ERROR "cpp-httplib's header-only source is not in ${VERGISCOPE_DEB_SRC}/cpp-httplib: run sh scripts/setup.sh")
endif()
# nlohmann-json is a header folder under /usr/include, which a cross build may
# not search as a whole: it is copied beside the build.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json (Debian's nlohmann-json3-dev) is missing: run sh scripts/setup.sh")
endif()
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
target_include_directories(vergiscope_tool SYSTEM PRIVATE ${VERGISCOPE_HTTPLIB_DIR} ${CMAKE_BINARY_DIR}/third_party/include)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
target_link_libraries(vergiscope_tool PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(vergiscope_tool PUBLIC ws2_32)
endif()
# Align and its figures: the photo pair's measuring (tool/align).
target_link_libraries(vergiscope_tool PUBLIC vergiscope_align)
