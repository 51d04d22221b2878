// The running gateway's MQTT side: one link to the broker and one bridge for
// the K7 that the gateway owns, told of every change the poll sees.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "MqttOptions.h"

namespace gateway {

class ServedK7;
class MqttBridge;
class MqttLink;

class MqttService : public QObject {
    Q_OBJECT
public:
    MqttService(ServedK7& device, const MqttOptions& options, QObject* parent = nullptr);
    ~MqttService() override;

    // Reads the password, sets the link up and starts connecting; without
    // --mqtt there is nothing to do. False with a line for the log.
    bool Start(QString& error);

    // offline on the status topic, retained, then a clean disconnect.
    void Finish();

signals:
    void event(const QString& line);
    // With --homeassistant-cleanup: the records are removed and the link closed.
    void cleanedUp();

private:
    void CleanUp();

    ServedK7& device_;
    MqttOptions options_;
    std::unique_ptr<MqttLink> link_;
    std::unique_ptr<MqttBridge> bridge_;
};

} // namespace gateway
