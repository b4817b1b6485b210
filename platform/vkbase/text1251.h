#pragma once
// Device text, plug-in tables and the files the system writes are Windows-1251.
// The locale codec stays the system's (it also encodes file names), so every
// "local 8-bit" conversion of the behaviour goes through these two functions.
#include <QByteArray>
#include <QString>

namespace vk {
QByteArray toLocal8(const QString &text);
QString fromLocal8(const QByteArray &bytes);
QString fromLocal8(const char *text, int length = -1);
} // namespace vk
