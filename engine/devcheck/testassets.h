#pragma once
// Production test plans: XML files in <root>/TestAssets, read once per process
// into an index from board type to test prototypes.
#include "devcheck_global.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QXmlStreamReader;

namespace DeviceTesting {

class IDeviceTest;

class DEVCHECK_EXPORT TestAssetsStorage
{
public:
    TestAssetsStorage();
    TestAssetsStorage(const TestAssetsStorage &) {}
    TestAssetsStorage &operator=(const TestAssetsStorage &) { return *this; }
    ~TestAssetsStorage() {}

    // (Re)builds the index from the assets folder.
    static void Prepare();
    // Fresh copies of the prototypes stored for the type; the caller owns the
    // list and its tests. An unknown type gives an empty list.
    QList<IDeviceTest *> *GetAsset(QString deviceType);

    // The assets folder: <root>/TestAssets.
    static QString assetsDir();
    // The types the index holds, sorted (the "common" entry included).
    static QStringList types();
    // What went wrong while reading the files of a type (every type when null).
    static QStringList problems(const QString &deviceType = QString());

private:
    static int ProcessFile(QString path, QString &deviceType, QList<IDeviceTest *> &tests);
    static bool ReadDevcheck(QXmlStreamReader &reader, QList<IDeviceTest *> &tests, QString &deviceType);
    static IDeviceTest *CreateSmsTest(QXmlStreamReader &reader);
    static IDeviceTest *CreateConfigTest(QXmlStreamReader &reader);
    static IDeviceTest *CreateFlashTest(QXmlStreamReader &reader);

    static QHash<QString, QList<IDeviceTest *>> *m_AssetStorage;
};

} // namespace DeviceTesting
