// The files the gateway takes its settings from (the config file, the web
// panel's users): read whole, only if regular, small and kept from others.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace gateway {

// The file at `path` into `into`, opened without blocking so that a FIFO in
// its place cannot hold the start. Refused, with `error` naming the path,
// when it is not a regular file, is larger than maxBytes, or has any of the
// `refused` mode bits; `why` then says what to do about those.
bool ReadSettingsFile(const QString& path, mode_t refused, const QString& why, qint64 maxBytes,
                      QByteArray& into, QString& error);

} // namespace gateway
