# The gateway's MQTT side: a client on libmosquitto driven from Qt's event
# loop, and what it publishes and accepts.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)

target_sources(k7gateway_lib PRIVATE
    MqttBridge.cpp MqttBridge.h
    MqttLink.cpp MqttLink.h
    MqttMessages.cpp MqttMessages.h
    MqttOptions.cpp MqttOptions.h
    MqttService.cpp MqttService.h)
target_link_libraries(k7gateway_lib PRIVATE PkgConfig::MOSQUITTO)
