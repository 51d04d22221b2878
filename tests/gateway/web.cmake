# The built gateway's web panel server against Python's own HTTP, TLS and a
# WebSocket client written out in the tests, on a private simulated bus;
# the page itself is tested in a browser under tests/web.
add_test(NAME gateway_web
         COMMAND ${K7_PYTHON3} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_LIST_DIR}/web)
set_tests_properties(gateway_web PROPERTIES
    LABELS gateway TIMEOUT 300
    ENVIRONMENT "K7GATEWAY_PROGRAM=$<TARGET_FILE:k7gateway>;RLBSIM_COMMAND=$<TARGET_FILE:rlbsim_cmd>;PYTHONDONTWRITEBYTECODE=1")

# The messages and the minute of history on their own.
k7_add_test(gateway_webprotocol LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webprotocol.cpp
            LIBS k7gateway_lib)
