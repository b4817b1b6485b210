// The wait for a tracker restarted by the end of a transfer: it ends on the
// tracker's first text, never outlasts the probe it replaces, and costs
// nothing when no restart was noted (or the device has no reset lines).
#include "fakes.h"

#include "devcheck/restartwait.h"
#include "vkbase/timescale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace DeviceTesting;

TEST(RestartWait, endsOnTheFirstTextAndNeverOutlastsTheProbe)
{
    const long long bound = vk::scaledMs(5000);     // the probe it replaces
    struct sCase
    {
        const char *what;
        bool noted;
        const char *kind;           // id prefix
        long long textAfterMs;      // -1: the device stays silent
        long long minMs, maxMs;     // the wait
    };
    const sCase cases[] = {
        {"no restart noted", false, "RA14Z", -1, 0, bound / 5},
        {"restarted, then its banner", true, "RA14Z", bound / 5, bound / 5, bound * 3 / 4},
        {"restarted and silent", true, "RA14Z", -1, bound * 9 / 10, bound * 2},
        {"a port without reset lines is not restarted", true, "SERIAL", -1, 0, bound / 5},
    };
    int n = 0;
    for (const sCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QStringLiteral("/fake/restart%1").arg(++n);
        port::sIODevice d = fake::device(path);
        d.id = QLatin1String(c.kind) + QStringLiteral("-FAKE-%1").arg(n);
        ASSERT_TRUE(port::open_port(d));
        void *h = port::calc_io_handle(d);
        if (c.noted)
            noteTransferEnded(d);
        // Timed from before the device's clock starts: its text never comes early.
        QElapsedTimer t;
        t.start();
        std::thread device;
        if (c.textAfterMs >= 0)
            device = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.textAfterMs));
                fake::fakePorts().value(path)->feed("\r\nVESKA VESKA-RA14Z application 2.4.17\r\n");
            });
        waitUntilRestarted(h, d, [] { return false; });
        const qint64 took = t.elapsed();
        if (device.joinable())
            device.join();
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        port::close_port(d, 300);
    }

    // Noted long ago: the device is up by now.
    port::sIODevice d = fake::device(QStringLiteral("/fake/restart-old"));
    ASSERT_TRUE(port::open_port(d));
    noteTransferEnded(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(bound + 50));
    QElapsedTimer t;
    t.start();
    waitUntilRestarted(port::calc_io_handle(d), d, [] { return false; });
    EXPECT_LT(t.elapsed(), bound / 5);
    // A cancel ends it at once.
    noteTransferEnded(d);
    t.restart();
    waitUntilRestarted(port::calc_io_handle(d), d, [] { return true; });
    EXPECT_LT(t.elapsed(), bound / 5);
    port::close_port(d, 300);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
