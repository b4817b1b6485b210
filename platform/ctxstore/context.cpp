/*
 * Implements cContext as a mutex-guarded map from slot numbers to copied bytes, plus a
 * process-wide set of live instances. Each constructor adds this object to the set and the
 * destructor removes it, so isContext tells whether a pointer currently names a live cContext.
 */
#include "ctxstore/context.h"

#include <QSet>
#include <cstring>

namespace {
// Live contexts, so that the host can tell a cContext from other pointers
// that callers pass as an operation context.
QMutex g_liveMutex;
QSet<const void *> g_live;
struct sRegister
{
    static void add(const void *p) { QMutexLocker l(&g_liveMutex); g_live.insert(p); }
    static void remove(const void *p) { QMutexLocker l(&g_liveMutex); g_live.remove(p); }
};
} // namespace

cContext::cContext() { sRegister::add(this); }
cContext::~cContext() { sRegister::remove(this); }

bool cContext::isContext(const void *p)
{
    if (!p)
        return false;
    QMutexLocker l(&g_liveMutex);
    return g_live.contains(p);
}

bool cContext::set(quint32 slot, const void *data, quint32 size)
{
    QMutexLocker l(&m_mutex);
    // A null data pointer stores an empty array whatever the size, and set then returns false
    // unless size is 0.
    m_slots.insert(slot, QByteArray(static_cast<const char *>(data), data ? int(size) : 0));
    return data || size == 0;
}

bool cContext::get(quint32 slot, void *buffer, quint32 size) const
{
    QMutexLocker l(&m_mutex);
    auto it = m_slots.constFind(slot);
    // A slot longer than size still passes: with 8 bytes stored and 4 asked, the first 4 are
    // copied.
    if (it == m_slots.constEnd() || quint32(it->size()) < size || (!buffer && size))
        return false;
    if (size)
        std::memcpy(buffer, it->constData(), size);
    return true;
}

quint32 cContext::size(quint32 slot) const
{
    QMutexLocker l(&m_mutex);
    return quint32(m_slots.value(slot).size());
}

void cContext::clear()
{
    QMutexLocker l(&m_mutex);
    m_slots.clear();
}
