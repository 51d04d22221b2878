# The gateway's MQTT side: its messages alone, and against a real broker
# started by each test.
k7_add_test(gateway_mqttmessages LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttmessages.cpp
            LIBS k7gateway_lib)
k7_add_test(gateway_mqttlink LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttlink.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MqttBroker.h LIBS k7gateway_lib k7testsupport)
set_tests_properties(gateway_mqttlink PROPERTIES TIMEOUT 300)

# The built gateway against a broker, on a private simulated bus.
k7_add_test(gateway_mqtt LABEL gateway SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mqttgateway.cpp
            ${CMAKE_CURRENT_LIST_DIR}/MqttBroker.h ${CMAKE_CURRENT_LIST_DIR}/GatewayRun.h
            LIBS k7core Qt6::Network k7testsupport)
add_dependencies(gateway_mqtt k7gateway rlbsim rlbsim_cmd)
target_compile_definitions(gateway_mqtt PRIVATE
    K7GATEWAY_PROGRAM="$<TARGET_FILE:k7gateway>"
    RLBSIM_COMMAND="$<TARGET_FILE:rlbsim_cmd>"
    PYTHON3="${K7_PYTHON3}"
    MQTT_CLIENT="${CMAKE_CURRENT_LIST_DIR}/mqtt_client.py"
    MODBUS_CLIENT="${CMAKE_CURRENT_LIST_DIR}/modbus_client.py")
set_tests_properties(gateway_mqtt PROPERTIES TIMEOUT 600)
