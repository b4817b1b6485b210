#pragma once
// An in-memory port for unit tests: feed bytes the "device" sends, capture
// what the code under test writes, answer written text with scripted replies
// and inject failures. Register it with port::registerVirtualPort(path, fake)
// or call its methods through port:: functions with the handle from
// calc_io_handle.
#include "portio/portio.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace port {

class cFakePort : public cIoPort
{
public:
    // Bytes the device sends; a blocked read wakes at once.
    void feed(const QByteArray &bytes);
    // Everything written so far (and clears it when take is true).
    QByteArray written(bool take = false);
    // When the code writes text containing `trigger`, the reply is fed.
    void addReply(const QByteArray &trigger, const QByteArray &reply);
    // Custom responder: called with each write, returns bytes to feed.
    void setResponder(std::function<QByteArray(const QByteArray &)> fn);

    void failOpen(bool f) { std::lock_guard<std::mutex> l(m_mutex); m_failOpen = f; }
    void failRead(bool f) { std::lock_guard<std::mutex> l(m_mutex); m_failRead = f; }
    void failWrite(bool f) { std::lock_guard<std::mutex> l(m_mutex); m_failWrite = f; }
    void failFlush(bool f) { std::lock_guard<std::mutex> l(m_mutex); m_failFlush = f; }
    unsigned baudRate() const { std::lock_guard<std::mutex> l(m_mutex); return m_baud; }
    int flushCount() const { std::lock_guard<std::mutex> l(m_mutex); return m_flushes; }
    QList<QPair<QByteArray, bool>> gpioLog() const { std::lock_guard<std::mutex> l(m_mutex); return m_gpio; }
    void setGpioSupported(const QList<QByteArray> &lines) { std::lock_guard<std::mutex> l(m_mutex); m_gpioLines = lines; }

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool flush() override;
    bool setBaudRate(unsigned baud) override;
    bool read(void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs) override;
    bool write(const void *data, unsigned length, unsigned *written) override;
    bool gpioSet(const QByteArray &line, bool state) override;
    bool gpioGet(const QByteArray &line, bool *state) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    QByteArray m_in, m_out;
    QList<QPair<QByteArray, QByteArray>> m_replies;
    std::function<QByteArray(const QByteArray &)> m_responder;
    QList<QByteArray> m_gpioLines;
    QList<QPair<QByteArray, bool>> m_gpio;
    bool m_open = false, m_failOpen = false, m_failRead = false, m_failWrite = false, m_failFlush = false;
    unsigned m_baud = 115200;
    int m_flushes = 0;
};

} // namespace port
