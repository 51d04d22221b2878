# The gateway's MQTT side: a client on libmosquitto driven from Qt's event
# loop, and what it publishes and accepts. Tests link it without a K7.
find_package(Qt6 REQUIRED COMPONENTS Core Network)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)

add_library(k7gateway_mqtt STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MqttBridge.cpp ${CMAKE_CURRENT_LIST_DIR}/MqttBridge.h
    ${CMAKE_CURRENT_LIST_DIR}/MqttLink.cpp ${CMAKE_CURRENT_LIST_DIR}/MqttLink.h
    ${CMAKE_CURRENT_LIST_DIR}/MqttMessages.cpp ${CMAKE_CURRENT_LIST_DIR}/MqttMessages.h
    ${CMAKE_CURRENT_LIST_DIR}/MqttOptions.cpp ${CMAKE_CURRENT_LIST_DIR}/MqttOptions.h)
target_include_directories(k7gateway_mqtt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(k7gateway_mqtt PUBLIC k7core Qt6::Core Qt6::Network
                      PRIVATE PkgConfig::MOSQUITTO k7_options)
