# Windows builds from Debian with mingw-w64: included by the two toolchain
# files beside this one, which set K7_MINGW_TRIPLET. The posix-thread flavour
# of the compilers has std::mutex; linking everything statically leaves no
# runtime DLL to ship beside the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${K7_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${K7_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${K7_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${K7_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# A Qt for Windows named by CMAKE_PREFIX_PATH (scripts/windows-qt builds one):
# its folders join the find root, so its packages, libraries and headers are
# found in the confined lookup above, and its build tools come from the host
# Qt of the same version.
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
endforeach()
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Where the host Qt's tools are")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake
        CACHE PATH "Where the host Qt's CMake packages are")
endif()
