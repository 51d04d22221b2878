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
