# The Windows driver hosts, cross-built with mingw-w64 as part of the Linux
# build: a Windows driver library named on Linux runs in rlbhost32.exe (i386)
# or rlbhost.exe (x86-64) under wine, found beside the Linux rlbhost. The
# Windows simulated bus (rlbsim.dll, rlbsim.exe) comes along for the tests.
find_program(K7_MINGW_I686 i686-w64-mingw32-g++-posix)
find_program(K7_MINGW_X86_64 x86_64-w64-mingw32-g++-posix)
if(K7_MINGW_I686 AND K7_MINGW_X86_64)
    set(hosts_default ON)
else()
    set(hosts_default OFF)
endif()
option(K7_WINDOWS_HOSTS "Cross-build the Windows driver hosts with mingw-w64" ${hosts_default})
if(NOT K7_WINDOWS_HOSTS)
    return()
endif()

include(ExternalProject)
cmake_path(SET K7_HOST_MIRROR NORMALIZE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${K7_DRIVER_FROM_PROGRAM})
set(K7_WINDOWS_BUILD ${CMAKE_BINARY_DIR}/windows)
foreach(kind i686 x86_64)
    if(kind STREQUAL i686)
        set(host rlbhost32.exe)
    else()
        set(host rlbhost.exe)
    endif()
    set(dir ${K7_WINDOWS_BUILD}/${kind})
    ExternalProject_Add(windows_${kind}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-${kind}.cmake
                   -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK7_WERROR=${K7_WERROR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target rlbhost rlbsim rlbsim_cmd com_probe
        COMMAND ${CMAKE_COMMAND} -E make_directory ${K7_HOST_MIRROR}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dir}/bin/${host} ${K7_HOST_MIRROR}/${host}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        USES_TERMINAL_BUILD ON)
    install(PROGRAMS ${dir}/bin/${host} DESTINATION ${K7_PRIVATE_LIBDIR})
endforeach()
