#include "MqttOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QUrl>

#include <sys/stat.h>

#include "MqttMessages.h"

namespace gateway {

namespace {

const QString Url = QStringLiteral("mqtt");
const QString NoModbus = QStringLiteral("no-modbus");
const QString Prefix = QStringLiteral("mqtt-prefix");
const QString Discovery = QStringLiteral("homeassistant");
const QString DiscoveryPrefix = QStringLiteral("homeassistant-prefix");
const QString Ca = QStringLiteral("mqtt-ca");
const QString User = QStringLiteral("mqtt-user");
const QString PasswordFile = QStringLiteral("mqtt-password-file");
const QString Cert = QStringLiteral("mqtt-cert");
const QString Key = QStringLiteral("mqtt-key");

// A value from the command line, else the config file, else the fallback.
QString Value(const QCommandLineParser& parser, const QSettings* config, const QString& name,
              const QString& fallback = {})
{
    if (parser.isSet(name))
        return parser.value(name);
    if (config && config->contains(name))
        return config->value(name).toString();
    return fallback;
}

// A flag: set on the command line, or true in the config file.
bool Flag(const QCommandLineParser& parser, const QSettings* config, const QString& name)
{
    return parser.isSet(name) || (config && config->value(name, false).toBool());
}

// A topic level we build topics on: no wildcards, no empty levels.
bool GoodPrefix(const QString& prefix)
{
    return !prefix.isEmpty() && !prefix.contains(QLatin1Char('+')) && !prefix.contains(QLatin1Char('#')) &&
           !prefix.startsWith(QLatin1Char('/')) && !prefix.endsWith(QLatin1Char('/')) &&
           !prefix.contains(QStringLiteral("//"));
}

} // namespace

void AddMqttOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {Url, QStringLiteral("Publish the K7 on the MQTT broker at URL: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]."),
         QStringLiteral("URL")},
        {NoModbus, QStringLiteral("Serve no Modbus TCP (with --mqtt).")},
        {Prefix, QStringLiteral("Start every MQTT topic with PREFIX (default k7)."), QStringLiteral("PREFIX")},
        {Discovery, QStringLiteral("Publish discovery records for the home automation platform.")},
        {DiscoveryPrefix, QStringLiteral("Put the discovery records under PREFIX (default homeassistant)."),
         QStringLiteral("PREFIX")},
        {Ca, QStringLiteral("Trust the broker's certificate only if FILE's authority signed it "
                            "(default: the system's authorities)."),
         QStringLiteral("FILE")},
        {User, QStringLiteral("Log in to the broker as NAME."), QStringLiteral("NAME")},
        {PasswordFile, QStringLiteral("Read the broker password from FILE, which others must not be able to read."),
         QStringLiteral("FILE")},
        {Cert, QStringLiteral("Show the broker the client certificate in FILE."), QStringLiteral("FILE")},
        {Key, QStringLiteral("The private key of --mqtt-cert, in FILE."), QStringLiteral("FILE")},
    });
}

bool ReadMqttOptions(const QCommandLineParser& parser, const QSettings* config, MqttOptions& options,
                     QString& error)
{
    options.url = Value(parser, config, Url);
    options.modbus = !Flag(parser, config, NoModbus);
    options.bridge.prefix = Value(parser, config, Prefix, options.bridge.prefix);
    options.bridge.discovery = Flag(parser, config, Discovery);
    options.bridge.discoveryPrefix = Value(parser, config, DiscoveryPrefix, options.bridge.discoveryPrefix);
    options.caFile = Value(parser, config, Ca);
    options.user = Value(parser, config, User);
    options.passwordFile = Value(parser, config, PasswordFile);
    options.certFile = Value(parser, config, Cert);
    options.keyFile = Value(parser, config, Key);

    if (!options.modbus && options.url.isEmpty()) {
        error = QStringLiteral("--no-modbus leaves nothing to serve without --mqtt");
        return false;
    }
    for (const QString* prefix : {&options.bridge.prefix, &options.bridge.discoveryPrefix}) {
        if (!GoodPrefix(*prefix)) {
            error = QStringLiteral("\"%1\" cannot start a topic: no '+', '#' or empty levels").arg(*prefix);
            return false;
        }
    }
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        error = QStringLiteral("--mqtt-cert and --mqtt-key go together");
        return false;
    }
    if (options.passwordFile.isEmpty() != options.user.isEmpty()) {
        error = QStringLiteral("--mqtt-user and --mqtt-password-file go together");
        return false;
    }
    MqttLinkSettings link;
    return options.url.isEmpty() || ParseMqttUrl(options.url, link, error);
}

bool ParseMqttUrl(const QString& text, MqttLinkSettings& link, QString& error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("--mqtt %1: not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]").arg(text);
        return false;
    }
    if (!url.userInfo().isEmpty()) {
        error = QStringLiteral("--mqtt: no user or password in the URL; use --mqtt-user and --mqtt-password-file");
        return false;
    }
    link.tls = scheme == QLatin1String("mqtts");
    link.host = url.host();
    link.port = url.port(link.tls ? 8883 : 1883);
    return true;
}

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool ReadSecretFile(const QString& path, QByteArray& secret, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    struct stat info {};
    if (fstat(file.handle(), &info) != 0 || (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        error = QStringLiteral("%1: others can read or change it; make it private (chmod o-rw)").arg(path);
        return false;
    }
    secret = file.readLine(4096);
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    return true;
}

bool LinkSettings(const MqttOptions& options, int32_t serial, MqttLinkSettings& link, QString& error,
                  QString& warning)
{
    if (!ParseMqttUrl(options.url, link, error))
        return false;
    if (!link.tls && (!options.caFile.isEmpty() || !options.certFile.isEmpty())) {
        error = QStringLiteral("--mqtt-ca and --mqtt-cert need an mqtts:// broker");
        return false;
    }
    link.caFile = options.caFile;
    link.certFile = options.certFile;
    link.keyFile = options.keyFile;
    link.user = options.user;
    if (!options.passwordFile.isEmpty() && !ReadSecretFile(options.passwordFile, link.password, error))
        return false;
    if (!options.keyFile.isEmpty()) {
        QByteArray ignored;
        if (!ReadSecretFile(options.keyFile, ignored, error))
            return false;
    }
    link.clientId = QStringLiteral("k7gateway-%1").arg(serial);
    link.willTopic = TopicBase(options.bridge.prefix, serial) + QStringLiteral("/status");
    link.willPayload = QByteArrayLiteral("offline");
    if (!link.tls && !IsLoopbackHost(link.host))
        warning = QStringLiteral("MQTT to %1 is not encrypted: anyone on the network can read and send "
                                 "the K7's commands (use mqtts://)")
                      .arg(link.host);
    return true;
}

} // namespace gateway
