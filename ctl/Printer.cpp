#include "Printer.h"

#include <QJsonDocument>

#include <cstdio>
#include <string>

namespace ctl {

namespace {

bool Write(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

} // namespace

bool Printer::Text(const QString& line)
{
    return Write(line.toUtf8());
}

bool Printer::Json(const QJsonObject& object)
{
    return Write(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void Complain(const std::string& message)
{
    std::fprintf(stderr, "k7ctl: %s\n", message.c_str());
}

} // namespace ctl
