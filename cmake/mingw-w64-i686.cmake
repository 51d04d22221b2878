# 32-bit Windows, the kind of the maker's driver library. Built and its
# exports checked here; it cannot run on these machines.
set(K7_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
