// Every simulator test starts from a bus file of its own in a temporary folder,
// named through RLBSIM_BUS so that the driver library and rlbsim find it too.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "Bus.h"

#define SIM_VERIFY_OK(expression)                                                                  \
    do {                                                                                           \
        const rlbsim::Status status_ = (expression);                                               \
        QVERIFY2(status_.ok(), status_.error.c_str());                                             \
    } while (false)

struct FreshBus {
    QTemporaryDir dir;
    std::string path;
    rlbsim::Bus bus;

    // Makes the bus file with `scenario`; the status tells whether it worked.
    rlbsim::Status Make(std::string_view scenario = "default")
    {
        if (!dir.isValid())
            return {rlbsim::ErrBusUnavailable, "no temporary folder"};
        path = dir.filePath("bus").toStdString();
        qputenv("RLBSIM_BUS", QByteArray::fromStdString(path));
        rlbsim::Status opened = bus.Open(path);
        return opened.ok() ? bus.Init(scenario) : opened;
    }

    QByteArray Bytes() const
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool Write(const QByteArray& bytes) const
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    }
};

// A sound bus file's bytes, damaged in one way.
inline QByteArray Damaged(QByteArray bytes, const QByteArray& how)
{
    auto poke = [&bytes](size_t offset, int32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    };
    if (how == "foreign")
        return "A letter to the editor, not a bus.\n";
    if (how == "empty")
        return {};
    if (how == "truncated")
        bytes.truncate(bytes.size() / 2);
    else if (how == "longer")
        bytes.append("trailing bytes");
    else if (how == "bad magic")
        bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
    else if (how == "other version")
        poke(offsetof(rlbsim::BusHeader, version), 99);
    else if (how == "device count")
        poke(offsetof(rlbsim::BusImage, deviceCount), 99);
    else if (how == "log position")
        poke(offsetof(rlbsim::BusImage, logStart), 0x7FFFFFFF);
    else if (how == "address")
        poke(offsetof(rlbsim::BusImage, devices) + offsetof(rlbsim::DeviceRecord, address), 40);
    return bytes;
}

// Rows for tests of a bus file that must be refused and left alone: how it
// is damaged and a piece of the text that must explain it.
inline void AddDamagedBusRows()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("foreign text") << QByteArray("foreign") << "is not a simulated RLB bus";
    QTest::newRow("empty file") << QByteArray("empty") << "is not a simulated RLB bus";
    QTest::newRow("truncated") << QByteArray("truncated") << "is truncated";
    QTest::newRow("longer than a bus") << QByteArray("longer") << "has the wrong size";
    QTest::newRow("bad magic number") << QByteArray("bad magic") << "bad magic number";
    QTest::newRow("other layout version") << QByteArray("other version") << "layout version 99";
    QTest::newRow("corrupt device count") << QByteArray("device count") << "is corrupt";
    QTest::newRow("corrupt log position") << QByteArray("log position") << "is corrupt";
    QTest::newRow("device off the bus") << QByteArray("address") << "is corrupt";
}
