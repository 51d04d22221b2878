/*
 * Turns the broker options' text into MqttOptions, and those into the settings of one link.
 * MqttOptionRows supplies the rows, whose functions each check one value, store it and return an
 * error text, empty on success. CheckMqttOptions then judges the values together, so it has to run
 * after the last row is applied. LinkSettings, called from MqttService::Start, parses the URL
 * again, reads the secret files and derives the names from the K7's serial. It does not repeat the
 * pair checks and relies on them having passed.
 */
#include "MqttOptions.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <sys/stat.h>

#include "MqttMessages.h"
#include "Options.h"
#include "Shown.h"

namespace gateway {

namespace {

// A switch: given bare on the command line, or true in the config file.
QString Flag(const QString& value, bool& into)
{
    // A bare switch arrives as an empty value and so counts as true. A word outside both lists
    // leaves into as it was.
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("true") || v == QLatin1String("yes") ||
        v == QLatin1String("1"))
        into = true;
    else if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0"))
        into = false;
    else
        return QStringLiteral("%1 is not true or false").arg(Shown(value));
    return {};
}

// A topic level we build topics on: no wildcards, no empty levels.
QString TopicStart(const QString& value, QString& into)
{
    // A prefix may have several levels: "site/k7" passes, while "/k7", "k7/" and "site//k7" would
    // each make an empty level. The wildcards '+' and '#' are only valid in subscription filters,
    // not in a topic that is published to.
    if (value.isEmpty() || value.contains(QLatin1Char('+')) || value.contains(QLatin1Char('#')) ||
        value.startsWith(QLatin1Char('/')) || value.endsWith(QLatin1Char('/')) ||
        value.contains(QStringLiteral("//")))
        return QStringLiteral("\"%1\" cannot start a topic: no '+', '#' or empty levels")
            .arg(Shown(value));
    into = value;
    return {};
}

QString Text(const QString& value, QString& into)
{
    into = value;
    return {};
}

QString Url(Options& o, const QString& value)
{
    // Parsed only to report a bad URL while options are read. The result is dropped and the text
    // kept, so LinkSettings has to parse it again.
    MqttLinkSettings link;
    QString error;
    if (!ParseMqttUrl(value, link, error))
        return error;
    o.mqtt.url = value;
    return {};
}

} // namespace

std::vector<OptionRow> MqttOptionRows()
{
    // A null value name marks a switch. The order here is the order in the help.
    return {
        {"mqtt", "URL",
         "Publish the K7 on the MQTT broker at mqtt://HOST[:PORT] or mqtts://HOST[:PORT].", Url},
        {"no-modbus", nullptr, "Serve no Modbus TCP (with --mqtt or --http).",
         [](Options& o, const QString& v) {
             // The option is phrased as a negative and the field as a positive, hence the
             // inversion: no-modbus=no leaves off false and modbus true.
             bool off = false;
             QString error = Flag(v, off);
             o.mqtt.modbus = !off;
             return error;
         }},
        {"mqtt-prefix", "PREFIX", "Start every MQTT topic with PREFIX (default k7).",
         [](Options& o, const QString& v) { return TopicStart(v, o.mqtt.bridge.prefix); }},
        {"homeassistant", nullptr, "Publish discovery records for the home automation platform.",
         [](Options& o, const QString& v) { return Flag(v, o.mqtt.bridge.discovery); }},
        {"homeassistant-cleanup", nullptr,
         "Remove this K7's discovery records from the broker, and exit.",
         [](Options& o, const QString& v) { return Flag(v, o.mqtt.bridge.cleanup); }},
        {"homeassistant-prefix", "PREFIX",
         "Put the discovery records under PREFIX (default homeassistant).",
         [](Options& o, const QString& v) { return TopicStart(v, o.mqtt.bridge.discoveryPrefix); }},
        {"mqtt-ca", "FILE",
         "Trust the broker only if FILE's authority signed its certificate (default: the system's).",
         [](Options& o, const QString& v) { return Text(v, o.mqtt.caFile); }},
        {"mqtt-user", "NAME", "Log in to the broker as NAME.",
         [](Options& o, const QString& v) { return Text(v, o.mqtt.user); }},
        {"mqtt-password-file", "FILE",
         "Read the broker password from FILE, which others must not read.",
         [](Options& o, const QString& v) { return Text(v, o.mqtt.passwordFile); }},
        {"mqtt-cert", "FILE", "Show the broker the client certificate in FILE.",
         [](Options& o, const QString& v) { return Text(v, o.mqtt.certFile); }},
        {"mqtt-key", "FILE", "The private key of --mqtt-cert, in FILE.",
         [](Options& o, const QString& v) { return Text(v, o.mqtt.keyFile); }},
    };
}

QString CheckMqttOptions(const MqttOptions& options, bool webServed)
{
    if (options.bridge.cleanup && options.url.isEmpty())
        return QStringLiteral("--homeassistant-cleanup needs --mqtt");
    if (!options.modbus && options.url.isEmpty() && !webServed)
        return QStringLiteral("--no-modbus leaves nothing to serve without --mqtt or --http");
    // Unequal emptiness means exactly one of the two was given; both or neither pass.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty())
        return QStringLiteral("--mqtt-cert and --mqtt-key go together");
    if (options.passwordFile.isEmpty() != options.user.isEmpty())
        return QStringLiteral("--mqtt-user and --mqtt-password-file go together");
    // An empty URL fails this test too, so a CA or certificate without any broker is refused. The
    // key needs no mention, since the pair check above has already tied it to the certificate.
    if (!options.url.startsWith(QLatin1String("mqtts:")) &&
        (!options.caFile.isEmpty() || !options.certFile.isEmpty()))
        return QStringLiteral("--mqtt-ca and --mqtt-cert need an mqtts:// broker");
    return {};
}

bool ParseMqttUrl(const QString& text, MqttLinkSettings& link, QString& error)
{
    // Nothing is written to link until every check has passed, so a refused URL leaves it as it
    // was.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // A lone "/" after the host is tolerated, but any longer path, a query or a fragment is
    // refused, because none of them would have an effect on the link.
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("--mqtt %1: not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]")
                    .arg(Shown(text));
        return false;
    }
    // This message leaves the URL out, unlike the other two, because the text holds a login that
    // would otherwise be repeated in the error.
    if (!url.userInfo().isEmpty()) {
        error = QStringLiteral(
            "--mqtt: no user or password in the URL; use --mqtt-user and --mqtt-password-file");
        return false;
    }
    // QUrl reports a port that was not given as -1, so 0 here means that it was written out as 0.
    if (url.port() == 0) {
        error = QStringLiteral("--mqtt %1: the port is 1 to 65535").arg(Shown(text));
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
    // The mode is taken from the open handle, not the path, so it belongs to the very file that is
    // read below. Mode 0640 passes and 0644 is refused; a failing fstat is refused as well.
    if (fstat(file.handle(), &info) != 0 || (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        error = QStringLiteral("%1: others can read or change it; make it private (chmod o-rw)")
                    .arg(path);
        return false;
    }
    // Reads at most 4096 bytes of the first line. Only line ends are cut, so "abc \r\n" gives "abc
    // " with its space kept.
    secret = file.readLine(4096);
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    return true;
}

bool LinkSettings(const MqttOptions& options, int32_t serial, MqttLinkSettings& link,
                  QString& error, QString& warning)
{
    if (!ParseMqttUrl(options.url, link, error))
        return false;
    link.caFile = options.caFile;
    link.certFile = options.certFile;
    link.keyFile = options.keyFile;
    link.user = options.user;
    if (!options.passwordFile.isEmpty() &&
        !ReadSecretFile(options.passwordFile, link.password, error))
        return false;
    if (!options.keyFile.isEmpty()) {
        // The key's content is dropped here: the call only applies the same permission check to
        // the key file as to the password file. The link gets the path.
        QByteArray ignored;
        if (!ReadSecretFile(options.keyFile, ignored, error))
            return false;
    }
    // MQTT allows one connection per client id, and a broker closes the older one when an id is
    // used twice. The serial keeps gateways for different K7s apart: serial 417 gives
    // k7gateway-417.
    link.clientId = QStringLiteral("k7gateway-%1").arg(serial);
    // With the default prefix and serial 417 this is k7/417/status. The payload is the same word
    // that MqttService hands to Finish, so a lost link and an orderly stop read alike.
    link.willTopic = TopicBase(options.bridge.prefix, serial) + QStringLiteral("/status");
    link.willPayload = QByteArrayLiteral("offline");
    // Only a warning: the function still succeeds. The text is set in this case alone and not
    // cleared otherwise, so the caller passes in an empty string.
    if (!link.tls && !IsLoopbackHost(link.host))
        warning =
            QStringLiteral("MQTT to %1 is not encrypted: anyone on the network can read and send "
                           "the K7's commands (use mqtts://)")
                .arg(link.host);
    return true;
}

} // namespace gateway
