# 64-bit Windows; the tests run here under wine64 (found on PATH or in Debian's place).
set(K7_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
find_program(K7_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(K7_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${K7_WINE64})
endif()
