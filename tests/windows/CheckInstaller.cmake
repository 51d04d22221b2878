# Makes the installer of the Windows build and unpacks it with 7-Zip: the
# folder a Windows user gets must hold the programs, the driver they load,
# the Qt DLLs and plugins, the compiler's runtime DLLs and the licence.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS -B ${WORK}
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE status OUTPUT_QUIET)
file(GLOB installer ${WORK}/k7sample-*-win64.exe)
if(NOT status EQUAL 0 OR NOT installer)
    message(FATAL_ERROR "cpack made no installer (status ${status})")
endif()
file(SIZE ${installer} size)
message("${installer}: ${size} bytes")
execute_process(COMMAND 7z x -y -o${WORK}/unpacked ${installer}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "7z could not unpack ${installer}")
endif()
set(missing)
foreach(file k7sample.exe k7ctl.exe rlbsim.exe rlbhost.exe rlbhost32.exe RLBDrv32.DLL
             rlbsim32.dll hand.ico LICENSE.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
             platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
             libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    if(NOT EXISTS ${WORK}/unpacked/${file})
        list(APPEND missing ${file})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "missing from the installer: ${missing}")
endif()
# The installer writes its uninstaller at install time; its script must say so.
file(GLOB script ${WORK}/_CPack_Packages/win64/NSIS/project.nsi)
file(READ ${script} nsi)
foreach(part "WriteUninstaller" "MUI_PAGE_LICENSE" "New simulated bus.lnk")
    string(FIND "${nsi}" "${part}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the installer's script has no ${part}")
    endif()
endforeach()
