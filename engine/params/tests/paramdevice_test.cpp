// Writing a parameter set to a simulated tracker: the progress the engine
// reports is the whole write's (the device's values read first, the upload,
// the read-back), so it never goes back and says 100 % only once the write
// is done and confirmed.
#include "simharness.h"

#include "params/paramdevice.h"
#include "params/paramvalues.h"
#include "portio/portio.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vkparams;

TEST(ParamDevice, writeProgressOnlyGoesForwardAndReachesHundredWhenTheWriteIsDone)
{
    cSimHarness sim;
    QString err;
    ASSERT_TRUE(sim.start({QStringLiteral("--log-rate"), QStringLiteral("0")}, &err)) << err.toStdString();
    port::sIODevice dev;
    ASSERT_TRUE(port::findDevice(sim.id(), &dev)) << port::lastError().toStdString();

    cParamDevice device;
    device.read(dev);
    ASSERT_TRUE(device.waitDone(&err)) << err.toStdString();
    const sPackage before = device.package();
    ParamList params;
    ASSERT_TRUE(parseValues(before.values, &params, &err)) << err.toStdString();
    ParamList wanted;
    for (const sParam &p : params)
        if (p.kind == eKind::Integer && !isIdentity(p.name)) {
            sParam changed = p;
            changed.value = p.value.toLongLong() + 7;
            wanted << changed;
            break;
        }
    ASSERT_FALSE(wanted.isEmpty()) << before.values.constData();
    const QByteArray values = applyValues(before.values, wanted);

    QSignalSpy progress(&device, &cParamDevice::progress);
    int beforeDone = -1;
    QObject::connect(&device, &cParamDevice::writeDone, [&] { beforeDone = progress.count(); });
    device.write(dev, values, before.shared, true, true, before.values);
    ASSERT_TRUE(device.waitDone(&err)) << err.toStdString();
    ASSERT_GT(beforeDone, 2);

    int last = -1;
    QStringList seen;
    for (int i = 0; i < beforeDone; ++i) {
        const int p = progress.at(i).at(0).toInt();
        seen << QStringLiteral("%1 %2").arg(progress.at(i).at(1).toString()).arg(p);
        EXPECT_GE(p, last) << "went back: " << seen.join(QStringLiteral(", ")).toStdString();
        if (i + 1 < beforeDone)
            EXPECT_LT(p, 100) << "100 % before the end: " << seen.join(QStringLiteral(", ")).toStdString();
        last = p;
    }
    EXPECT_EQ(last, 100) << seen.join(QStringLiteral(", ")).toStdString();
    // The upload is not the whole write: the read-back follows it.
    bool readingBack = false;
    for (int i = 0; i < beforeDone; ++i)
        readingBack = readingBack || progress.at(i).at(1).toString() == QStringLiteral("Reading back");
    EXPECT_TRUE(readingBack) << seen.join(QStringLiteral(", ")).toStdString();
}

int main(int argc, char **argv)
{
    qputenv("VESKA_ROOT", qgetenv("VESKA_STAGE"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
