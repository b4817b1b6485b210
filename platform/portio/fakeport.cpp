/*
 * Implements the in-memory test port. One mutex guards every member. Written bytes are appended to
 * m_out and matched against the scripted triggers and the responder, and their replies enter m_in
 * as if the device had sent them. read waits on the condition variable until m_in has bytes, a
 * read failure is injected, or the timeout passes. The fail flags make the matching calls return
 * false at once.
 */
#include "portio/fakeport.h"

#include <chrono>
#include <cstring>

namespace port {

void cFakePort::feed(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_in.append(bytes);
    }
    // The notify happens after the lock is released, so a woken reader can take the mutex straight
    // away.
    m_cond.notify_all();
}

QByteArray cFakePort::written(bool take)
{
    std::lock_guard<std::mutex> l(m_mutex);
    QByteArray w = m_out;
    if (take)
        m_out.clear();
    // Returns a copy; with take set, the next call starts from empty.
    return w;
}

void cFakePort::addReply(const QByteArray &trigger, const QByteArray &reply)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_replies.append({trigger, reply});
}

void cFakePort::setResponder(std::function<QByteArray(const QByteArray &)> fn)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_responder = std::move(fn);
}

bool cFakePort::open()
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_failOpen)
        return false;
    m_open = true;
    return true;
}

void cFakePort::close()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_open = false;
}

bool cFakePort::isOpen() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_open;
}

bool cFakePort::flush()
{
    std::lock_guard<std::mutex> l(m_mutex);
    ++m_flushes;
    // The count goes up even when the flush fails, so tests see every attempt. A successful flush
    // drops unread input.
    if (m_failFlush || !m_open)
        return false;
    m_in.clear();
    return true;
}

bool cFakePort::setBaudRate(unsigned baud)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_open || baud == 0)
        return false;
    m_baud = baud;
    return true;
}

bool cFakePort::read(void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs)
{
    if (got)
        *got = 0;
    std::unique_lock<std::mutex> l(m_mutex);
    if (!m_open || m_failRead)
        return false;
    // A timeout with nothing queued is not an error: read returns true with *got set to 0.
    m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return !m_in.isEmpty() || m_failRead; });
    if (m_failRead)
        return false;
    // Bytes beyond capacity stay queued for the next read; for example, 10 queued with a capacity
    // of 4 leaves 6.
    const unsigned n = qMin(capacity, unsigned(m_in.size()));
    if (n) {
        memcpy(buffer, m_in.constData(), n);
        m_in.remove(0, int(n));
    }
    if (got)
        *got = n;
    return true;
}

bool cFakePort::write(const void *data, unsigned length, unsigned *written)
{
    if (written)
        *written = 0;
    QByteArray reply;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_open || m_failWrite)
            return false;
        const QByteArray chunk(static_cast<const char *>(data), int(length));
        m_out.append(chunk);
        // Every trigger found within this one chunk adds its reply, in the order the triggers were
        // added. A trigger split across two writes does not match.
        for (const auto &r : qAsConst(m_replies))
            if (chunk.contains(r.first))
                reply.append(r.second);
        if (m_responder)
            reply.append(m_responder(chunk));
        if (written)
            *written = length;
    }
    // The reply is fed only after the lock is dropped, because feed takes the same std::mutex,
    // which cannot be locked twice by one thread.
    if (!reply.isEmpty())
        feed(reply);
    return true;
}

bool cFakePort::gpioSet(const QByteArray &line, bool state)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Only lines given to setGpioSupported are accepted; any other line fails both gpioSet and
    // gpioGet.
    if (!m_gpioLines.contains(line))
        return false;
    // Every set is appended, so the log keeps the full history. gpioGet reports the last state set
    // for a line, or false if it was never set.
    m_gpio.append({line, state});
    return true;
}

bool cFakePort::gpioGet(const QByteArray &line, bool *state)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_gpioLines.contains(line))
        return false;
    bool s = false;
    for (const auto &g : qAsConst(m_gpio))
        if (g.first == line)
            s = g.second;
    if (state)
        *state = s;
    return true;
}

} // namespace port
