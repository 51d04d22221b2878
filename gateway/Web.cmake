# The gateway's web panel: an HTTP and WebSocket server on Boost.Beast (TLS
# through OpenSSL), the sign-in against crypt(3) hashes, and the page's files
# built into the program under :/web/.
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libxcrypt)

target_sources(k7gateway_lib PRIVATE
    http/HttpServer.cpp http/HttpServer.h
    WebOptions.cpp WebOptions.h
    WebPanel.cpp WebPanel.h
    WebProtocol.cpp WebProtocol.h
    WebService.cpp WebService.h
    WebSessions.cpp WebSessions.h
    WebSite.cpp WebSite.h
    WebUsers.cpp WebUsers.h)
target_link_libraries(k7gateway_lib PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto
                                            Threads::Threads PkgConfig::LIBCRYPT)

include(${CMAKE_CURRENT_SOURCE_DIR}/web/files.cmake)
set(k7_web_resources ${K7_WEB_FILES})
list(TRANSFORM k7_web_resources PREPEND web/)
qt_add_resources(k7gateway k7gateway_web PREFIX /web BASE web FILES ${k7_web_resources})
