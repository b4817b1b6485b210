// The production test-plan reader fed arbitrary asset files: the input is cut
// at lines "=== " into up to three files a.xml, b.xml and c.xml of a scratch
// TestAssets folder (so inclusions between them, and of themselves, happen),
// then the index is rebuilt from it. Checks: no crash, hang or sanitizer
// report; no more plans in the index than files; and the
// copies handed out are whole and the same each time.
#include "devcheck/idevicetest.h"
#include "devcheck/testassets.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using DeviceTesting::IDeviceTest;
using DeviceTesting::TestAssetsStorage;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "test assets: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QTemporaryDir *g_root = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = new QTemporaryDir;
    qputenv("VESKA_ROOT", QFile::encodeName(g_root->path()));
    QDir(g_root->path()).mkpath(QStringLiteral("TestAssets"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString dir = g_root->path() + QStringLiteral("/TestAssets/");
    const QList<QByteArray> parts = input.split('\n');
    QByteArray files[3];
    int at = 0;
    for (const QByteArray &line : parts) {
        if (line.startsWith("=== ") && at < 2) {
            ++at;
            continue;
        }
        files[at] += line + '\n';
    }
    const char *names[3] = {"a.xml", "b.xml", "c.xml"};
    for (int i = 0; i < 3; ++i) {
        QFile f(dir + QLatin1String(names[i]));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(files[i]) != files[i].size())
            fail("cannot write the scratch asset", f.fileName());
    }

    TestAssetsStorage::Prepare();
    TestAssetsStorage storage;
    // One plan per file at most: the type of its first device element.
    const QStringList types = TestAssetsStorage::types();
    if (types.size() > 3)
        fail("more plans than files", types.join(QLatin1Char(',')));
    for (const QString &type : types) {
        QList<IDeviceTest *> *one = storage.GetAsset(type);
        QList<IDeviceTest *> *two = storage.GetAsset(type);
        if (one->size() != two->size())
            fail("two copies of one plan differ in size", type);
        for (int i = 0; i < one->size(); ++i) {
            if (!one->at(i) || !two->at(i) || one->at(i) == two->at(i))
                fail("a missing or shared test in a copy", type);
            if (one->at(i)->getName() != two->at(i)->getName())
                fail("two copies of one plan differ", one->at(i)->getName());
        }
        qDeleteAll(*one);
        qDeleteAll(*two);
        delete one;
        delete two;
    }
    return 0;
}
