#include "MqttService.h"

#include "MqttBridge.h"
#include "MqttLink.h"
#include "MqttMessages.h"
#include "ServedK7.h"

namespace gateway {

namespace {

// Long enough for a broker on the site's network to acknowledge, short
// enough that a stop never hangs on a broker that is gone.
constexpr int FinishMs = 2000;

} // namespace

MqttService::MqttService(ServedK7& device, const MqttOptions& options, QObject* parent)
    : QObject(parent), device_(device), options_(options)
{
}

MqttService::~MqttService() = default;

bool MqttService::Start(QString& error)
{
    if (options_.url.isEmpty())
        return true;
    MqttLinkSettings settings;
    QString warning;
    if (!LinkSettings(options_, device_.snapshot().serial, settings, error, warning)) {
        error = QStringLiteral("MQTT: ") + error;
        return false;
    }
    if (!warning.isEmpty())
        emit event(QStringLiteral("warning: ") + warning);
    link_ = std::make_unique<MqttLink>();
    connect(link_.get(), &MqttLink::event, this, &MqttService::event);
    if (options_.bridge.cleanup) {
        // Queued: the wait for the broker's answer cannot run inside the
        // library's own callback.
        connect(link_.get(), &MqttLink::connected, this, &MqttService::CleanUp,
                Qt::QueuedConnection);
        return link_->Start(settings, error);
    }
    bridge_ = std::make_unique<MqttBridge>(*link_, device_, options_.bridge);
    connect(bridge_.get(), &MqttBridge::event, this, &MqttService::event);
    connect(&device_, &ServedK7::changed, bridge_.get(), &MqttBridge::Show);
    emit event(QStringLiteral("MQTT to %1, topics under %2/").arg(options_.url, bridge_->base()));
    return link_->Start(settings, error);
}

// Both the device record and the one-per-entity records of earlier
// versions, emptied and retained: the platform then removes them.
void MqttService::CleanUp()
{
    const int32_t serial = device_.snapshot().serial;
    const QString prefix = options_.bridge.discoveryPrefix;
    const QStringList topics =
        QStringList{DeviceDiscoveryTopic(prefix, serial)} + EntityDiscoveryTopics(prefix, serial);
    for (const QString& topic : topics)
        link_->Publish(topic, {}, true);
    // QoS 1 in order: once the broker has the last word, it has these.
    link_->Finish(QByteArrayLiteral("offline"), FinishMs);
    emit event(QStringLiteral("MQTT: removed the %1 discovery records of K7 %2")
                   .arg(topics.size())
                   .arg(serial));
    emit cleanedUp();
}

void MqttService::Finish()
{
    if (link_)
        link_->Finish(QByteArrayLiteral("offline"), FinishMs);
}

} // namespace gateway
