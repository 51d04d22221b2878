# 32-bit Windows, the kind of the maker's driver library. The tests run here
# under wine's 32-bit loader where the kernel runs 32-bit programs.
set(K7_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
find_program(K7_WINE32 NAMES wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(K7_WINE32)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${K7_WINE32})
endif()
