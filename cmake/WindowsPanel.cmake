# The panel for Windows x86_64, cross-built with mingw-w64 against a Qt for
# Windows: the programs, the tests that run under wine, the 32-bit driver host
# and simulated bus beside them, and an installable folder and installer.
enable_language(RC)
add_subdirectory(resources)
add_subdirectory(driver)
add_subdirectory(sim)
add_subdirectory(host)
add_subdirectory(core)
add_subdirectory(k7)
add_subdirectory(locale)
add_subdirectory(ctl)
add_subdirectory(ui/toolkit)
add_subdirectory(ui/layout)
add_subdirectory(ui/dialogs)
add_subdirectory(ui/main)

# The maker's driver is a 32-bit DLL: a 64-bit panel hands it to rlbhost32.exe,
# built here with the i686 compilers, as is a 32-bit simulated bus to try that
# path with.
include(ExternalProject)
set(K7_I686_BUILD ${CMAKE_BINARY_DIR}/i686)
ExternalProject_Add(windows_i686
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${K7_I686_BUILD}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7_WERROR=${K7_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${K7_I686_BUILD} --target rlbhost rlbsim
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${K7_I686_BUILD}/bin/rlbhost32.exe
            ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rlbhost32.exe
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
add_dependencies(k7sample windows_i686)

add_subdirectory(tests/windows)
add_subdirectory(tests/host)
add_subdirectory(dist/windows)
