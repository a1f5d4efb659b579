# zlib, libpng, libjpeg-turbo and libexif for the Windows build, compiled
# from Debian's source packages (the versions of the i386 binary packages the
# Linux build links), which scripts/setup.sh unpacks into VERGISCOPE_DEB_SRC.
# The same decoders on both systems give the same pixels.
set(VERGISCOPE_DEB_SRC "/var/cache/vergiscope/deb-src" CACHE PATH
    "Where scripts/setup.sh unpacked the zlib, libpng1.6, libjpeg-turbo and libexif source packages")
foreach(package zlib libpng1.6 libjpeg-turbo libexif)
  if(NOT EXISTS "${VERGISCOPE_DEB_SRC}/${package}/.wanted")
    message(FATAL_ERROR "No ${package} source in ${VERGISCOPE_DEB_SRC}: run sh scripts/setup.sh")
  endif()
endforeach()
set(_zlib "${VERGISCOPE_DEB_SRC}/zlib")
set(_png "${VERGISCOPE_DEB_SRC}/libpng1.6")
set(_jpeg "${VERGISCOPE_DEB_SRC}/libjpeg-turbo")
set(_exif "${VERGISCOPE_DEB_SRC}/libexif")

# zlib and libpng are plain C with a fixed configuration: compiled here.
add_library(vergiscope_zlib STATIC
  ${_zlib}/adler32.c ${_zlib}/compress.c ${_zlib}/crc32.c ${_zlib}/deflate.c ${_zlib}/infback.c
  ${_zlib}/inffast.c ${_zlib}/inflate.c ${_zlib}/inftrees.c ${_zlib}/trees.c ${_zlib}/uncompr.c ${_zlib}/zutil.c)
target_include_directories(vergiscope_zlib SYSTEM PUBLIC ${_zlib})
target_compile_options(vergiscope_zlib PRIVATE -w)

set(_pnglibconf_dir ${CMAKE_BINARY_DIR}/libpng-config)
configure_file(${_png}/scripts/pnglibconf.h.prebuilt ${_pnglibconf_dir}/pnglibconf.h COPYONLY)
add_library(vergiscope_png STATIC
  ${_png}/png.c ${_png}/pngerror.c ${_png}/pngget.c ${_png}/pngmem.c ${_png}/pngpread.c ${_png}/pngread.c
  ${_png}/pngrio.c ${_png}/pngrtran.c ${_png}/pngrutil.c ${_png}/pngset.c ${_png}/pngtrans.c ${_png}/pngwio.c
  ${_png}/pngwrite.c ${_png}/pngwtran.c ${_png}/pngwutil.c)
target_include_directories(vergiscope_png SYSTEM PUBLIC ${_png} ${_pnglibconf_dir})
target_link_libraries(vergiscope_png PUBLIC vergiscope_zlib)
target_compile_options(vergiscope_png PRIVATE -w)

# libjpeg-turbo configures its headers with its own CMake build: run for the
# same toolchain, the library alone, in C (its SIMD code needs nasm; the C
# code decodes to the same pixels).
include(ExternalProject)
set(_jpeg_build ${CMAKE_BINARY_DIR}/libjpeg-turbo)
ExternalProject_Add(vergiscope_jpeg_build
  SOURCE_DIR ${_jpeg}
  BINARY_DIR ${_jpeg_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX=${_jpeg_build}/unused-install
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_jpeg_build} --target jpeg-static
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_jpeg_build}/libjpeg.a
  EXCLUDE_FROM_ALL ON)
add_library(vergiscope_jpeg STATIC IMPORTED GLOBAL)
set_target_properties(vergiscope_jpeg PROPERTIES IMPORTED_LOCATION ${_jpeg_build}/libjpeg.a)
# The configured jconfig.h is in the build folder, the other headers in the source.
file(MAKE_DIRECTORY ${_jpeg_build})
target_include_directories(vergiscope_jpeg SYSTEM INTERFACE ${_jpeg_build} ${_jpeg})
add_dependencies(vergiscope_jpeg vergiscope_jpeg_build)

# libexif is plain C too; its configure script would write config.h (here
# without translations) and libexif/_stdint.h, so the two are written here.
set(_exif_config_dir ${CMAKE_BINARY_DIR}/libexif-config)
file(WRITE ${_exif_config_dir}/config.h.new
  "#define GETTEXT_PACKAGE \"libexif-12\"\n#define LOCALEDIR \"\"\n")
file(WRITE ${_exif_config_dir}/libexif/_stdint.h.new "#include <stdint.h>\n")
configure_file(${_exif_config_dir}/config.h.new ${_exif_config_dir}/config.h COPYONLY)
configure_file(${_exif_config_dir}/libexif/_stdint.h.new ${_exif_config_dir}/libexif/_stdint.h COPYONLY)
file(GLOB _exif_sources ${_exif}/libexif/*.c ${_exif}/libexif/*/*.c)
add_library(vergiscope_exif STATIC ${_exif_sources})
target_include_directories(vergiscope_exif SYSTEM PUBLIC ${_exif} ${_exif_config_dir})
target_compile_options(vergiscope_exif PRIVATE -w)

add_library(vergiscope_image_libraries INTERFACE)
target_link_libraries(vergiscope_image_libraries INTERFACE vergiscope_png vergiscope_jpeg vergiscope_exif)
