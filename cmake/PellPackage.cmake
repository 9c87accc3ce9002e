# The Debian packages, made by `cpack -G DEB` in a build configured with
# -DPELL_DEBIAN_PACKAGE=ON, split the way Debian splits a library: one package per install
# component. A component that has no install rule in this build makes no package.
#
#   component     package               what it holds
#   programs      pell                  pellcvt, pelltool, their manual pages, the completion
#   library       libpelltoolkit1       the shared library (its SONAME's name)
#   development   libpelltoolkit-dev    headers, the .so link, CMake and pkg-config files
#   pixbuf        tqf16-pixbuf-loader   the gdk-pixbuf loader, its MIME file, the thumbnailer
#   python        python3-pell          the Python module
set(PELL_PACKAGE_MAINTAINER "The pell developers <pell-developers@example.org>"
  CACHE STRING "The packages' maintainer, as Name <address>")
set(PELL_PACKAGE_RELEASE 1 CACHE STRING "The packages' Debian revision")
# The changelog's date: fixed, so that a rebuild makes the same files.
set(PELL_PACKAGE_DATE "Sun, 03 Jan 2027 00:00:00 +0000")

set(pellPackageComponents programs library development pixbuf python)
set(pellPackageNames pell libpelltoolkit1 libpelltoolkit-dev tqf16-pixbuf-loader python3-pell)
set(pellPackageSections graphics libs libdevel graphics python)
set(pellPackageSummaries
  "TQF16 picture converter and bitmap toolkit command line"
  "bitmap toolkit for 16-colour TQF16 pictures (shared library)"
  "bitmap toolkit for 16-colour TQF16 pictures (development files)"
  "TQF16 picture loader for GTK image viewers and file managers"
  "Python module for 16-colour TQF16 pictures")
set(pellPackageLongDescriptions
  "pellcvt converts one 640 x 400, 16-colour TQF16 picture into a BMP, JPEG,\nGIF or raw plane file. pelltool converts whole folders of them on every\ncore, writes TQF16 files from other pictures, and tells what a file holds."
  "libpelltoolkit decodes and writes 640 x 400, 16-colour TQF16 pictures and\nreads and writes BMP, PNG, JPEG, GIF and raw plane files through one\nregistry of image procedures.\n.\nThis package holds the shared library."
  "libpelltoolkit decodes and writes 640 x 400, 16-colour TQF16 pictures and\nreads and writes BMP, PNG, JPEG, GIF and raw plane files through one\nregistry of image procedures.\n.\nThis package holds the headers, the CMake package (find_package(pell)) and\nthe pkg-config file (pell) that building a program against it needs."
  "A gdk-pixbuf module that opens TQF16 pictures in any program using\ngdk-pixbuf, with the MIME type image/x-tqf16 and a thumbnailer entry, so\nthat file managers show thumbnails of .tqf files."
  "The module pell decodes and writes TQF16 pictures from Python, with numpy\narrays of their indexes, and lets Pillow open and save them.")

get_cmake_property(pellComponents COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(component name section summary long IN ZIP_LISTS pellPackageComponents pellPackageNames
        pellPackageSections pellPackageSummaries pellPackageLongDescriptions)
  if(NOT component IN_LIST pellComponents)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${long}")  # no ';' in these texts
  if(PELL_DEBIAN_PACKAGE)
    # Every package has its own copyright and changelog.
    set(docs ${CMAKE_CURRENT_BINARY_DIR}/debian/${name})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${docs}/changelog @ONLY)
    execute_process(COMMAND gzip -9n -f ${docs}/changelog)
    file(RENAME ${docs}/changelog.gz ${docs}/changelog.Debian.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${docs}/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
    # These packages are built from the project's own tree, not uploaded to Debian's
    # archive, so their first changelog entry closes no request-for-packaging bug.
    file(WRITE ${docs}/lintian-overrides
      "# Built from the project's tree, not uploaded to Debian: no packaging request to close.\n"
      "${name}: initial-upload-closes-no-bugs\n")
    install(FILES ${docs}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${name} COMPONENT ${component})
  endif()
endforeach()

if(PELL_DEBIAN_PACKAGE)
  # The machine-readable copyright file, with the licence's text from LICENSE.
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licence)
  list(FILTER licence EXCLUDE REGEX "^(MIT License|Copyright .*)$")
  set(text "")
  foreach(line IN LISTS licence)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND text " ${line}\n")
  endforeach()
  string(REGEX REPLACE "^ \\.\n( \\.\n)*" "" PELL_LICENCE_TEXT "${text}")
  string(REGEX REPLACE "( \\.\n)+ \\.\n$" "\n" PELL_LICENCE_TEXT "${PELL_LICENCE_TEXT}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
endif()

set(CPACK_PACKAGE_NAME pell)
set(CPACK_PACKAGE_VENDOR "the pell developers")
set(CPACK_PACKAGE_CONTACT "${PELL_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs' link to the library of the package beside them: its package gives the
# dependency, its staging folder lets dpkg-shlibdeps find the file.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
if("pixbuf" IN_LIST CPACK_COMPONENTS_ALL)
  set(CPACK_COMPONENT_PIXBUF_DEPENDS library)
endif()
if("python" IN_LIST CPACK_COMPONENTS_ALL)
  set(CPACK_COMPONENT_PYTHON_DEPENDS library)
  # A compiled module serves the one Python version it was built for.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    set(current "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
    math(EXPR nextMinor "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${current}~), python3 (<< ${Python3_VERSION_MAJOR}.${nextMinor}), python3-numpy")
  else()
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/pell-${PROJECT_VERSION}-Linux/library${CMAKE_INSTALL_FULL_LIBDIR})
# The library: its shlibs file, and ldconfig by trigger (CPack's own ldconfig calls in the
# maintainer scripts are taken out again after the build, cmake/debian/PellDebFixup.cmake).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers-ldconfig/triggers)
# The loader's package: gdk-pixbuf rebuilds its loaders cache when the folder of loaders
# changes (its own trigger), the MIME database likewise.
# The triggers file is pixbuf/'s, with both folders as the build installs them.
if("pixbuf" IN_LIST CPACK_COMPONENTS_ALL)
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/pixbuf/package/triggers)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/PellDebFixup.cmake)
include(CPack)
