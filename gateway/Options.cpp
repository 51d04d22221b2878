/*
 * Fills one Options from the config file and the command line through a single table of rows, so
 * both accept the same names, checks and error texts. LoadConfig only fetches the file's text;
 * ReadOptions applies that text first and the arguments after it, which is why the command line
 * wins. Each row's take function parses one value into Options and returns an error text, empty on
 * success. The first error ends the reading and leaves Options partly filled, so it must not be
 * used then. HelpText is made from the same table.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <QHash>
#include <QStandardPaths>

#include <sys/stat.h>

#include "SettingsFile.h"
#include "Shown.h"

namespace gateway {

namespace {

// Far more than any settings need; a bigger file is not ours.
constexpr qint64 MaxConfigBytes = 1 << 20;

QString Switch(const QString& value, bool& into)
{
    // The empty value stands for a switch given by its name alone. On an unknown word into keeps
    // its value.
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("true") || v == QLatin1String("yes") ||
        v == QLatin1String("1")) {
        into = true;
        return {};
    }
    if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0")) {
        into = false;
        return {};
    }
    return QStringLiteral("%1 is not true or false").arg(Shown(value));
}

QString Listen(Options& o, const QString& value)
{
    // The false turns off the loopback default, so ":1502" and "localhost:1502" are refused: the
    // address has to be written as a number.
    if (!ReadListen(value, false, o.listenAddress, o.listenPort))
        return QStringLiteral("%1 is not ADDRESS:PORT (a numeric address, port 0 to 65535)")
            .arg(Shown(value));
    return {};
}

QString Allow(Options& o, const QString& value)
{
    // Cleared first, so a later allow replaces an earlier one instead of adding to it; an --allow
    // on the command line drops the file's list.
    o.allow.clear();
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(part.trimmed());
        if (subnet.first.isNull())
            return QStringLiteral("%1 is not an address or CIDR block").arg(Shown(part));
        o.allow.append(subnet);
    }
    // Empty parts are skipped above, so an empty value or "," gets this far without an entry.
    if (o.allow.isEmpty())
        return QStringLiteral("no address or CIDR block given");
    return {};
}

QString Units(Options& o, const QString& value)
{
    // Collected apart and stored only when every part has passed, so "1,300" leaves the earlier
    // units in place. Empty parts are not skipped here: "1,,2" fails in Number.
    std::vector<uint8_t> units;
    for (const QString& part : value.split(QLatin1Char(','))) {
        int unit = 0;
        if (QString error = Number(part, 1, 247, unit); !error.isEmpty())
            return error;
        units.push_back(static_cast<uint8_t>(unit));
    }
    o.units = units;
    return {};
}

QString Byte(const QString& value, uint8_t& into)
{
    // Starting from the current value makes the write-back harmless when Number fails, since it
    // leaves n alone. On success the range 0 to 255 guarantees that the cast loses nothing.
    int n = into;
    QString error = Number(value, 0, 255, n);
    into = static_cast<uint8_t>(n);
    return error;
}

} // namespace

QString Number(const QString& value, int low, int high, int& into)
{
    bool ok = false;
    // Base 0 lets the prefix choose the base, so 0xFF is read as 255. Empty text, trailing
    // characters and a value too big for int all clear ok. The target is written only on success,
    // which Byte relies on.
    const int n = value.trimmed().toInt(&ok, 0); // 0x.. hexadecimal, else decimal
    if (!ok || n < low || n > high)
        return QStringLiteral("%1 is not a number from %2 to %3")
            .arg(Shown(value))
            .arg(low)
            .arg(high);
    into = n;
    return {};
}

bool ReadListen(const QString& value, bool loopbackDefault, QHostAddress& address, quint16& port)
{
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:1502"
    // gives the host [::1], then ::1 without its brackets, and port 1502. Without any colon,
    // left(-1) returns the whole text, and the test on colon below refuses it.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    QString host = value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    int number = 0;
    // With loopbackDefault, ":8080" and "localhost:8080" both mean 127.0.0.1. Without it those
    // hosts give a null address, as QHostAddress does not resolve names.
    const QHostAddress read =
        loopbackDefault && (host.isEmpty() || host == QLatin1String("localhost"))
            ? QHostAddress(QHostAddress::LocalHost)
            : QHostAddress(host);
    // Both results are written only after this test, so a refused text changes neither. Port 0 is
    // accepted; listening on it lets the system pick a free port.
    if (colon < 0 || read.isNull() || !Number(value.mid(colon + 1), 0, 65535, number).isEmpty())
        return false;
    // [::] is every address: IPv4 as well as IPv6, as people expect of it.
    address = read == QHostAddress(QHostAddress::AnyIPv6) ? QHostAddress(QHostAddress::Any) : read;
    port = static_cast<quint16>(number);
    return true;
}

const std::vector<OptionRow>& OptionTable()
{
    // Built on the first call and kept until the program ends. Find and ReadOptions hand out
    // pointers to its rows, so it must not change once built.
    static const std::vector<OptionRow> table = [] {
        std::vector<OptionRow> rows = {
            {"listen", "ADDR:PORT",
             "Address and port to serve Modbus TCP on (default 127.0.0.1:1502; [::1]:1502 for IPv6, "
             "[::]:1502 for every address of IPv4 and IPv6).",
             Listen},
            {"allow", "CIDR[,CIDR...]", "Accept clients from these addresses only (default: any).",
             Allow},
            {"max-clients", "N",
             "Clients served at once, 1 to 1024 (default 32); more are refused.",
             [](Options& o, const QString& v) { return Number(v, 1, 1024, o.maxClients); }},
            {"max-per-peer", "N",
             "Clients served at once from one address, 1 to 1024 (default 8); more are refused.",
             [](Options& o, const QString& v) { return Number(v, 1, 1024, o.maxPerPeer); }},
            {"idle-timeout", "SECONDS", "Close a client silent this long, 1 to 86400 (default 60).",
             [](Options& o, const QString& v) { return Number(v, 1, 86400, o.idleSeconds); }},
            {"unit", "N[,N...]",
             "The Modbus unit ids served, each 1 to 247 (default 1); 0 and 255 are also "
             "answered, any other with exception 10.",
             Units},
            {"read-only", nullptr, "Refuse every write (Modbus exception 1).",
             [](Options& o, const QString& v) { return Switch(v, o.readOnly); }},
            {"start-outputs", "BYTE",
             "Output byte written at start and restart (default 0: all outputs ON; 0xFF all OFF).",
             [](Options& o, const QString& v) { return Byte(v, o.startOutputs); }},
            {"help", nullptr, "Show this help and exit.",
             [](Options& o, const QString&) {
                 o.help = true;
                 return QString();
             },
             true, "h"},
            {"version", nullptr, "Show the version and exit.",
             [](Options& o, const QString&) {
                 o.version = true;
                 return QString();
             },
             true, "V"},
        };
        // Both groups go in ahead of the last two rows, which therefore have to stay --help and
        // --version. The position is worked out anew for each insert, because inserting
        // invalidates earlier iterators; the web rows end up after the MQTT ones.
        const std::vector<OptionRow> mqtt = MqttOptionRows();
        rows.insert(rows.end() - 2, mqtt.begin(), mqtt.end()); // before --help and --version
        const std::vector<OptionRow> web = WebOptionRows();
        rows.insert(rows.end() - 2, web.begin(), web.end());
        return rows;
    }();
    return table;
}

QString ConfigPath()
{
    // The generic location does not depend on the application's name, so the path spells out its
    // own directory. On Linux it is usually under ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/k7sample/k7gateway.conf");
}

namespace {

const OptionRow* Find(const QString& name)
{
    // An exact match on the long name, case included; a short name such as "h" is not found.
    for (const OptionRow& row : OptionTable())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// One line of the file; an error without the file and line, which the caller adds.
QString ReadConfigLine(const QString& line, Options& options)
{
    const QString trimmed = line.trimmed();
    // '#' and ';' start a comment only at the beginning of a line. In "unit=1 # main" the value is
    // "1 # main", which Number refuses.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
        trimmed.startsWith(QLatin1Char(';')))
        return {};
    // Only the first '=' splits, so a value may hold more of them. Without one, left(-1) makes the
    // whole line the key, which is how a bare switch is written.
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    const QString key = trimmed.left(equals).trimmed();
    const OptionRow* row = Find(key);
    if (row == nullptr || row->commandLineOnly)
        return equals < 0 && key.contains(QLatin1Char(' '))
                   ? QStringLiteral("%1 is not NAME=VALUE").arg(Shown(trimmed))
                   : QStringLiteral("unknown key %1").arg(Shown(key));
    // A switch may stand alone, as in "read-only", but "listen" alone is answered with "listen
    // needs =ADDR:PORT".
    if (equals < 0 && row->valueName != nullptr)
        return QStringLiteral("%1 needs =%2").arg(key, QLatin1String(row->valueName));
    const QString value = equals < 0 ? QString() : trimmed.mid(equals + 1).trimmed();
    if (const QString error = row->take(options, value); !error.isEmpty())
        return QStringLiteral("%1: %2").arg(key, error);
    return {};
}

QString ReadConfig(const ConfigText& config, Options& options)
{
    // A carriage return left over from a CRLF file goes in ReadConfigLine's trimming. Lines apply
    // from the top, so the last of several equal keys wins.
    const QStringList lines = QString::fromUtf8(config.text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (const QString error = ReadConfigLine(lines[i], options); !error.isEmpty())
            return QStringLiteral("%1:%2: %3").arg(config.path).arg(i + 1).arg(error);
    return {};
}

} // namespace

bool LoadConfig(const QString& path, ConfigText& into, QString& error)
{
    // No key is looked at here; mistakes in the settings show up only when ReadOptions gets the
    // text. On failure into stays as it was.
    QByteArray text;
    if (!ReadSettingsFile(path, S_IWGRP | S_IWOTH,
                          QStringLiteral("can be changed by other users; it is not used until only "
                                         "you can write it (chmod go-w)"),
                          MaxConfigBytes, text, error))
        return false;
    into = {path, text};
    return true;
}

QString ReadOptions(const ConfigText* config, const QStringList& arguments, Options& options)
{
    // A null config means that there is no file to apply, which is not an error.
    if (config != nullptr)
        if (QString error = ReadConfig(*config, options); !error.isEmpty())
            return error;
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    QHash<QString, const OptionRow*> rows;
    for (const OptionRow& row : OptionTable()) {
        QStringList names{QLatin1String(row.name)};
        if (row.shortName != nullptr)
            names.prepend(QLatin1String(row.shortName));
        // Short and long names both lead to the row, because the parser later reports each option
        // under the name the user typed: -h comes back as "h".
        for (const QString& name : names)
            rows.insert(name, &row);
        parser.addOption(
            row.valueName != nullptr
                ? QCommandLineOption(names, QLatin1String(row.help), QLatin1String(row.valueName))
                : QCommandLineOption(names, QLatin1String(row.help)));
    }
    // A switch may be given a value as in the file (--read-only=no), which the
    // parser takes for no switch; those are applied apart, after the rest,
    // unless the same switch comes again later without one.
    QStringList parsed{QStringLiteral("k7gateway")};
    QList<std::pair<const OptionRow*, QString>> switchValues;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // The name lies between "--" and '=', and equals > 2 makes sure it is not empty. An
        // unknown name gives a null row and goes on to the parser, which reports it; so does an
        // option that takes a value.
        const OptionRow* row = arg.startsWith(QLatin1String("--")) && equals > 2
                                   ? rows.value(arg.mid(2, equals - 2))
                                   : nullptr;
        if (row == nullptr || row->valueName != nullptr) {
            parsed.append(arg);
            continue;
        }
        // "--read-only=no --read-only" drops the "no" and ends up on. In the reverse order the
        // "no" is kept and applied after the parser's options, so the switch ends up off. Of two
        // with values, both are kept and the later wins.
        if (!arguments.mid(i + 1).contains(QStringLiteral("--") + QLatin1String(row->name)))
            switchValues.append({row, arg.mid(equals + 1)});
    }
    // The parser skips the first entry as the program's name, hence the "k7gateway" at the head of
    // parsed. Unlike process(), parse() returns on an error instead of ending the program, so the
    // messages can be worded here.
    if (!parser.parse(parsed)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            // The parser gives the name without dashes, so its length decides how many to put
            // back: one letter gets "-", a longer name "--".
            return QStringLiteral("unknown option %1%2 (see --help)")
                .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), Shown(name));
        }
        // A value is missing only after the last argument: the parser takes
        // whatever follows an option as its value.
        const QString last = arguments.isEmpty() ? QString() : arguments.last();
        // For a final "--listen" this finds its row, and the answer is "--listen needs ADDR:PORT".
        // Any other failure falls through to the parser's own text.
        const OptionRow* row = rows.value(last.mid(2));
        if (last.startsWith(QLatin1String("--")) && row != nullptr && row->valueName != nullptr)
            return QStringLiteral("--%1 needs %2").arg(last.mid(2), QLatin1String(row->valueName));
        return Shown(parser.errorText()) + QStringLiteral(" (see --help)");
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument %1 (see --help)")
            .arg(Shown(parser.positionalArguments().first()));
    // In the order given, so that a later option wins as it does in the file.
    QHash<QString, qsizetype> taken;
    for (const QString& name : parser.optionNames()) {
        const OptionRow& row = *rows.value(name);
        // optionNames() repeats a name for each time it was given, while values() returns all its
        // values at once, so taken counts which one is next. "--unit 1 --unit 2" takes 1, then 2,
        // and units ends as 2 alone.
        const QString value =
            row.valueName != nullptr ? parser.values(name).at(taken[name]++) : QString();
        if (const QString error = row.take(options, value); !error.isEmpty())
            return QStringLiteral("--%1: %2").arg(QLatin1String(row.name), error);
    }
    for (const auto& [row, value] : switchValues)
        if (const QString error = row->take(options, value); !error.isEmpty())
            return QStringLiteral("--%1: %2").arg(QLatin1String(row->name), error);
    return {};
}

namespace {

// The help texts begin at this column, which leaves 50 characters a line for them.
constexpr qsizetype HelpColumn = 30;
constexpr qsizetype HelpWidth = 80; // a terminal's width

// The help of one option, its words in lines that end by HelpWidth.
QStringList Wrapped(const QString& help)
{
    // Starting with one empty line keeps last() valid from the first word on, and an empty help
    // still gives one line.
    QStringList lines{QString()};
    for (const QString& word : help.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With 44 characters in the line a word of 5 still
        // fits, at exactly 80, and one of 6 starts a new line. A word too long for any line stands
        // alone, uncut.
        if (!lines.last().isEmpty() &&
            HelpColumn + lines.last().size() + 1 + word.size() > HelpWidth)
            lines.append(QString());
        if (!lines.last().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines;
}

} // namespace

QString HelpText()
{
    QString text = QStringLiteral(
        "Usage: k7gateway [OPTION...]\n"
        "Serves the one K7 on the RLB bus to Modbus TCP clients and an MQTT broker.\n\n");
    const QString indent(HelpColumn, QLatin1Char(' '));
    for (const OptionRow& row : OptionTable()) {
        // Up to 28 characters fit beside the help, with at least two spaces between. "  --listen
        // ADDR:PORT" has 20 and is padded to 30; "  --homeassistant-prefix PREFIX" has 31, so its
        // help starts below.
        QString left = row.shortName != nullptr
                           ? QStringLiteral("  -%1, --%2")
                                 .arg(QLatin1String(row.shortName), QLatin1String(row.name))
                           : QStringLiteral("  --%1").arg(QLatin1String(row.name));
        if (row.valueName != nullptr)
            left += QLatin1Char(' ') + QLatin1String(row.valueName);
        // A name too long for its column has its help start on the next line.
        text += left.size() < HelpColumn - 1 ? left.leftJustified(HelpColumn)
                                             : left + QLatin1Char('\n') + indent;
        // The first line follows the name directly; the indent goes only before the lines after
        // it.
        text +=
            Wrapped(QLatin1String(row.help)).join(QLatin1Char('\n') + indent) + QLatin1Char('\n');
    }
    // The exceptions are written out by hand, not taken from commandLineOnly, so a new row with
    // that mark has to be added to this sentence as well.
    text += QStringLiteral(
                "\nEvery option but --help, --version and --hash-password may also be set in\n") +
            ConfigPath() + QStringLiteral("\nas NAME=VALUE; the command line wins.\n");
    return text;
}

} // namespace gateway
