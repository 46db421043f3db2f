# Windows x64 with Debian's mingw-w64 cross compilers (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEPO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEPO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEPO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEPO_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${VEPO_MINGW_PREFIX}-dlltool)

# The cross compilers' own libraries, and Debian's libpng as tools/windows-libpng.sh builds it.
get_filename_component(vepo_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_FIND_ROOT_PATH /usr/${VEPO_MINGW_PREFIX} ${vepo_source_dir}/build-windows-deps/libpng)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
