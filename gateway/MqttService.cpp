#include "MqttService.h"

#include "K7Device.h"
#include "MqttBridge.h"
#include "MqttLink.h"

namespace gateway {

namespace {

// Long enough for a broker on the site's network to acknowledge, short
// enough that a stop never hangs on a broker that is gone.
constexpr int FinishMs = 2000;

} // namespace

MqttService::MqttService(K7Device& device, const MqttOptions& options, QObject* parent)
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
    bridge_ = std::make_unique<MqttBridge>(*link_, device_, options_.bridge);
    connect(link_.get(), &MqttLink::event, this, &MqttService::event);
    connect(bridge_.get(), &MqttBridge::event, this, &MqttService::event);
    connect(&device_, &K7Device::changed, bridge_.get(), &MqttBridge::Show);
    emit event(QStringLiteral("MQTT to %1, topics under %2/").arg(options_.url, bridge_->base()));
    return link_->Start(settings, error);
}

void MqttService::Finish()
{
    if (link_)
        link_->Finish(QByteArrayLiteral("offline"), FinishMs);
}

} // namespace gateway
