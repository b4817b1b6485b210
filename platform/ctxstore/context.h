#pragma once
// An operation context: numbered data slots that plug-ins use to keep
// per-transfer state. Thread-safe.
#include <QByteArray>
#include <QMap>
#include <QMutex>

class cContext
{
public:
    cContext();
    cContext(const cContext &) = delete;
    cContext &operator=(const cContext &) = delete;
    virtual ~cContext();
    bool set(quint32 slot, const void *data, quint32 size);
    // Copies exactly `size` bytes; false when the slot holds fewer.
    bool get(quint32 slot, void *buffer, quint32 size) const;
    quint32 size(quint32 slot) const;
    void clear();
    // Lets the host tell a cContext from other pointers callers pass as context.
    static bool isContext(const void *p);

private:
    mutable QMutex m_mutex;
    QMap<quint32, QByteArray> m_slots;
};
