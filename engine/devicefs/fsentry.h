#pragma once
// One entry of a device directory listing.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

struct sFSEntry
{
    QString name;
    QString path;        // listed directory, "/" and the name
    quint64 size = 0;    // 0 when the device gave none
    QDateTime date;      // modification time (seconds since 1970 on the device)
    bool isDir = false;
    bool readable = false;
    bool writable = false;
};

Q_DECLARE_METATYPE(sFSEntry)
Q_DECLARE_METATYPE(QList<sFSEntry>)
