/*
 * Turns text lines, JSON objects and failures into output whose control characters are escaped,
 * and writes it out a line at a time. Text escapes through Shown before the newline is added,
 * while Json escapes what the serializer left raw. Both end in Write, which passes the line to
 * Emit and keeps the first errno, so later lines are dropped.
 */
#include "Printer.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ctl {

QJsonObject ErrorObject(const Outcome& outcome)
{
    // Shown runs before the conversion to QString, which would replace invalid bytes and lose
    // their values.
    QJsonObject object{{"ok", false},
                       {"error", QString::fromStdString(Shown(outcome.message))},
                       {"status", outcome.status}};
    if (!outcome.call.empty()) {
        object.insert(QStringLiteral("call"), QString::fromStdString(outcome.call));
        object.insert(QStringLiteral("code"), outcome.code);
        object.insert(QStringLiteral("text"), QString::fromStdString(Shown(outcome.text)));
    }
    return object;
}

namespace {

void Escape(std::string& out, unsigned char byte)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += "\\x";
    out += Hex[byte >> 4];
    out += Hex[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if none.
size_t SequenceLength(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    // Continuation bytes, and 0xC0 and 0xC1, which could only begin overlong forms, give 0. Leads
    // from 0xF5 up fall into the 3 case here, so the next test has to refuse them.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string Shown(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                Escape(out, byte);
            else
                out += text[0];
            text.remove_prefix(1);
            continue;
        }
        size_t length = SequenceLength(text);
        // U+0080 to U+009F are controls too (CSI among them).
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)
            length = 0;
        // Only one byte is dropped before trying again, so valid text after a broken sequence
        // survives: C2 9B comes out as \xc2\x9b, the second byte failing as a lead.
        if (length == 0) {
            Escape(out, byte);
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

int Emit(const std::string& text)
{
    // Cleared so that an old errno is not taken for this write's; EIO stands in when the failure
    // set none. A short fwrite shows in ferror.
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno != 0 ? errno : EIO;
    // The stream's error flag is sticky and would make a later Emit fail too.
    std::clearerr(stdout);
    return error;
}

bool Printer::Write(const std::string& line)
{
    if (error_ == 0)
        error_ = Emit(line + "\n");
    return error_ == 0;
}

bool Printer::Text(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    return Write(Shown(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

bool Printer::Json(const QJsonObject& object)
{
    // JSON escapes the C0 controls itself; DEL and the C1 controls get the
    // same \u form, so the line stays JSON and still cannot steer a terminal.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::string line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next < 0xA0)) {
            const unsigned code = byte == 0x7F ? 0x7F : next;
            static constexpr char Hex[] = "0123456789abcdef";
            line += "\\u00";
            line += Hex[code >> 4];
            line += Hex[code & 0xF];
            i += byte == 0xC2 ? 1 : 0;
            continue;
        }
        line += static_cast<char>(byte);
    }
    return Write(line);
}

void Complain(const std::string& message)
{
    // A newline inside the message becomes \x0a, which keeps the complaint on one line.
    std::fprintf(stderr, "k7ctl: %s\n", Shown(message).c_str());
}

} // namespace ctl
