# Defines the imported target pell::deflate for libdeflate (Debian's libdeflate-dev), which
# installs a pkg-config file but no CMake package. Used by the build and by the installed
# package configuration alike.
if(NOT TARGET pell::deflate)
  find_path(PELL_DEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(PELL_DEFLATE_LIBRARY NAMES deflate REQUIRED)
  add_library(pell::deflate UNKNOWN IMPORTED)
  set_target_properties(pell::deflate PROPERTIES
    IMPORTED_LOCATION "${PELL_DEFLATE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PELL_DEFLATE_INCLUDE_DIR}")
endif()
