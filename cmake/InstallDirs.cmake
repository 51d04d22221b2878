# Installed, the program finds its driver library and data by paths relative to
# its own folder, so every prefix and DESTDIR work and so does the build tree,
# which mirrors the private library folder (see sim/).
# On Windows everything sits in the program's own folder, as a Windows program's
# files do, and the system's search finds the driver library there.
if(WIN32)
    set(CMAKE_INSTALL_BINDIR . CACHE PATH "Where the programs are installed")
endif()
include(GNUInstallDirs)
set(K7_APP_ID org.example.k7sample) # names the menu entry, metadata and icon
if(WIN32)
    set(K7_PRIVATE_LIBDIR ${CMAKE_INSTALL_BINDIR})
    set(K7_DATADIR ${CMAKE_INSTALL_BINDIR})
else()
    set(K7_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})
    set(K7_DATADIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
endif()
cmake_path(ABSOLUTE_PATH K7_PRIVATE_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE private_libdir_full)
cmake_path(ABSOLUTE_PATH K7_DATADIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE datadir_full)
file(RELATIVE_PATH K7_DRIVER_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR} ${private_libdir_full})
file(RELATIVE_PATH K7_DATA_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR} ${datadir_full})
foreach(relative K7_DRIVER_FROM_PROGRAM K7_DATA_FROM_PROGRAM)
    if(${relative} STREQUAL "")
        set(${relative} .)
    endif()
endforeach()
add_library(k7_install_dirs INTERFACE)
target_compile_definitions(k7_install_dirs INTERFACE
    K7_DRIVER_FROM_PROGRAM="${K7_DRIVER_FROM_PROGRAM}"
    K7_DATA_FROM_PROGRAM="${K7_DATA_FROM_PROGRAM}"
    K7_APP_ID="${K7_APP_ID}")
