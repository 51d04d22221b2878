# The gateway's MQTT side: its messages alone, and against a real broker
# started by each test.
k7_add_test(gateway_mqttmessages LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttmessages.cpp
            LIBS k7gateway_mqtt)
