# The gateway's MQTT side: its messages alone, and against a real broker
# started by each test.
k7_add_test(gateway_mqttmessages LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttmessages.cpp
            LIBS k7gateway_lib)
k7_add_test(gateway_mqttlink LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttlink.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MqttBroker.h LIBS k7gateway_lib k7testsupport)
set_tests_properties(gateway_mqttlink PROPERTIES TIMEOUT 300)
