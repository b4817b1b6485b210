/*
 * Keeps one process-wide index of test prototypes by board type, read from the XML plans in the
 * TestAssets folder. Prepare passes each *.xml file to ProcessFile, which checks where the file
 * really lives, opens it and hands each <device> element to ReadDevcheck. ReadDevcheck builds
 * tests from the element's children and follows <inclusion> back into ProcessFile, guarded by the
 * stack of files being read and a depth limit. GetAsset gives each device its own copies of a
 * type's prototypes. Problems are logged and kept by type for problems(), and one recursive lock
 * guards all of this shared state.
 */
#include "testassets.h"

#include "testkinds.h"
#include "logeng/logengine.h"
#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QMutex>
#include <QXmlStreamReader>

namespace DeviceTesting {

// Stays null until the first storage is built or GetAsset runs. The prototypes in it belong here
// and are deleted when Prepare reads again.
QHash<QString, QList<IDeviceTest *>> *TestAssetsStorage::m_AssetStorage = nullptr;

namespace {
// Devices of several benches are created on their own threads; the index and
// the inclusion stack are shared.
QMutex g_indexLock(QMutex::Recursive);
// Canonical paths of the files being read, outermost first: an inclusion of
// one of them again would never end.
QStringList g_reading;
// At most sixteen files deep, counting the outermost.
constexpr int kMaxInclusionDepth = 16;
// Problems met while reading, by device type ("" before the type is known).
QList<QPair<QString, QString>> g_problems;

// Gives these free functions the class's translation context.
QString tr(const char *text) { return QCoreApplication::translate("DeviceTesting::TestAssetsStorage", text); }

void logError(const QString &text, const QString &deviceType)
{
    logs::local(text, iLogEngine::ERROR);
    g_problems.append(qMakePair(deviceType, text));
}
} // namespace

// The lock is recursive because Prepare takes it again. Only the first storage built reads the
// folder; later ones reuse the index.
TestAssetsStorage::TestAssetsStorage()
{
    QMutexLocker l(&g_indexLock);
    if (!m_AssetStorage)
        Prepare();
}

QString TestAssetsStorage::assetsDir()
{
    return vk::rootDir() + QStringLiteral("/TestAssets");
}

QStringList TestAssetsStorage::types()
{
    QMutexLocker l(&g_indexLock);
    QStringList t = m_AssetStorage ? m_AssetStorage->keys() : QStringList();
    t.sort();
    return t;
}

QStringList TestAssetsStorage::problems(const QString &deviceType)
{
    QMutexLocker l(&g_indexLock);
    QStringList out;
    // A null type returns every problem; any other type returns only the problems filed under it.
    for (const auto &p : g_problems)
        if (deviceType.isNull() || p.first == deviceType)
            out << p.second;
    return out;
}

void TestAssetsStorage::Prepare()
{
    QMutexLocker l(&g_indexLock);
    // A second call frees every prototype, clears the problems and reads the folder again; copies
    // already handed out by GetAsset are separate objects and remain.
    if (!m_AssetStorage) {
        m_AssetStorage = new QHash<QString, QList<IDeviceTest *>>();
    } else {
        for (auto &list : *m_AssetStorage)
            qDeleteAll(list);
        m_AssetStorage->clear();
    }
    g_problems.clear();
    g_reading.clear();

    const QDir dir(assetsDir());
    if (!dir.exists()) {
        logError(tr("No TestAssets directory!"), QString());
        return;
    }
    // Files are read in case-insensitive name order ("a.xml", "B.xml", "c.xml"), and that order
    // decides which of two files for one type wins.
    const QStringList entries =
        dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    QHash<QString, QString> fileOfType;
    for (const QString &entry : entries) {
        QString deviceType;
        QList<IDeviceTest *> tests;
        ProcessFile(dir.absolutePath() + QLatin1Char('/') + entry, deviceType, tests);
        // A file that yields no type (refused, unreadable or with a typeless <device>) adds
        // nothing.
        if (deviceType.isEmpty()) {
            qDeleteAll(tests);
            continue;
        }
        auto it = m_AssetStorage->find(deviceType);
        if (it != m_AssetStorage->end()) {
            // The later file by name wins, as it always did; said, so that a
            // copy left beside the plan ("Plan.xml", "plan.xml") is noticed.
            if (deviceType != QLatin1String("common"))
                logError(tr("%1 and %2 both describe board type \"%3\"; %2 is used")
                             .arg(fileOfType.value(deviceType), entry, deviceType),
                         deviceType);
            qDeleteAll(*it);
            *it = tests;
        } else {
            m_AssetStorage->insert(deviceType, tests);
        }
        // Records the file now used for each type, for the message about any later duplicate.
        fileOfType.insert(deviceType, entry);
    }
}

QList<IDeviceTest *> *TestAssetsStorage::GetAsset(QString deviceType)
{
    QMutexLocker l(&g_indexLock);
    // The caller owns both the list and the copies in it.
    auto *out = new QList<IDeviceTest *>();
    if (!m_AssetStorage)
        Prepare();
    // operator[] adds an empty entry for an unknown type, so that type gets no tests.
    const QList<IDeviceTest *> &prototypes = (*m_AssetStorage)[deviceType];
    for (IDeviceTest *p : prototypes) {
        // Each prototype is copied by its concrete type; a prototype of any other type is not
        // copied.
        switch (p->GetTestType()) {
        case TEST_TYPE_SMS: out->append(new SmsDevTest(static_cast<SmsDevTest *>(p))); break;
        case TEST_TYPE_CONFIG: out->append(new ConfigDevTest(static_cast<ConfigDevTest *>(p))); break;
        case TEST_TYPE_FLASH: out->append(new DevFlashTest(static_cast<DevFlashTest *>(p))); break;
        default: break;
        }
    }
    return out;
}

int TestAssetsStorage::ProcessFile(QString path, QString &deviceType, QList<IDeviceTest *> &tests)
{
    // Plans come from the assets folder only, and only regular files are
    // opened: a link out of the folder, a FIFO or a device is refused before
    // any read (opening a FIFO would block until a writer came).
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Both paths are resolved through links, so a link inside the folder that points outside it is
    // refused.
    const QString home = QFileInfo(assetsDir()).canonicalFilePath();
    if (canonical.isEmpty()) {
        logError(tr("Can't open asset file: ") + path, deviceType);
        return 1;
    }
    // The trailing '/' keeps a sibling folder such as "TestAssetsOld" from passing as inside.
    if (home.isEmpty() || !canonical.startsWith(home + QLatin1Char('/'))) {
        logError(tr("Asset file %1 is outside the TestAssets folder; it is refused").arg(path), deviceType);
        return 1;
    }
    if (!QFileInfo(canonical).isFile()) {
        logError(tr("Asset file %1 is not a regular file; it is refused").arg(path), deviceType);
        return 1;
    }
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logError(tr("Can't open asset file: ") + path, deviceType);
        return 1;
    }
    // Compared with the chain of files now being read, so the same file included twice in a row is
    // allowed.
    if (g_reading.contains(canonical)) {
        logError(tr("Asset file %1 includes itself (through %2); the inclusion is refused")
                     .arg(path, g_reading.join(QStringLiteral(" -> "))),
                 deviceType);
        return 1;
    }
    if (g_reading.size() >= kMaxInclusionDepth) {
        logError(tr("Asset inclusions nest deeper than %1 files at %2; the inclusion is refused")
                     .arg(kMaxInclusionDepth).arg(path),
                 deviceType);
        return 1;
    }
    // Popped at the end of this call, so the stack holds only the chain in progress.
    g_reading.append(canonical);

    QXmlStreamReader reader(&file);
    bool stop = false;
    while (!stop && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::Characters:
            break;
        case QXmlStreamReader::StartElement:
            if (reader.name() == QLatin1String("device")) {
                // Only the first <device> of the outermost file sets the type. An included file's
                // type attribute is not read, and its tests join the outer type.
                if (deviceType.isEmpty()) {
                    const QString given = reader.attributes().value(QStringLiteral("type")).toString();
                    // A board answers its type without blanks around it.
                    deviceType = given.trimmed();
                    if (deviceType.isEmpty()) {
                        logError(tr("%1 line %2: the device element has no type; the file is not used")
                                     .arg(QFileInfo(path).fileName()).arg(reader.lineNumber()),
                                 QString());
                        stop = true;
                        break;
                    }
                    // The trimmed type is kept and a note is logged: " X1 " is read as "X1".
                    if (deviceType != given)
                        logError(tr("%1 line %2: the type \"%3\" has blanks around it; read as \"%4\"")
                                     .arg(QFileInfo(path).fileName()).arg(reader.lineNumber()).arg(given, deviceType),
                                 deviceType);
                }
                // A "common" file gives only its type; no tests are loaded from it here.
                if (deviceType == QLatin1String("common")) {
                    stop = true;
                    break;
                }
                // ReadDevcheck reads up to and including this element's </device>, and the loop
                // continues after it.
                if (!ReadDevcheck(reader, tests, deviceType)) {
                    logError(tr("%1 line %2: can't parse the \"%3\" tests")
                                 .arg(QFileInfo(path).fileName()).arg(reader.lineNumber()).arg(deviceType),
                             deviceType);
                    stop = true;
                }
            } else {
                logError(tr("%1 line %2: unknown element <%3> at the top; a plan starts with <device>")
                             .arg(QFileInfo(path).fileName()).arg(reader.lineNumber()).arg(reader.name().toString()),
                         deviceType);
                stop = true;
            }
            break;
        default:
            logError(tr("%1 line %2: strange XML structure (%3); the rest of the file is not read")
                         .arg(QFileInfo(path).fileName())
                         .arg(reader.lineNumber())
                         .arg(reader.hasError() ? reader.errorString() : reader.tokenString()),
                     deviceType);
            stop = true;
            break;
        }
    }
    g_reading.removeLast();
    // Returns 0 once the file was opened, even if its content stopped the read. Only the refusals
    // before reading return 1, and only those make an inclusion fail.
    return 0;
}

bool TestAssetsStorage::ReadDevcheck(QXmlStreamReader &reader, QList<IDeviceTest *> &tests, QString &deviceType)
{
    for (;;) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringRef name = reader.name();
            if (name == QLatin1String("sms_test")) {
                tests.append(CreateSmsTest(reader));
            } else if (name == QLatin1String("config_test")) {
                tests.append(CreateConfigTest(reader));
            } else if (name == QLatin1String("flash_test")) {
                tests.append(CreateFlashTest(reader));
            } else if (name == QLatin1String("inclusion")) {
                const QString fileName = reader.attributes().value(QStringLiteral("filename")).toString();
                // A missing or circular inclusion would leave a plan without
                // tests it names: the file stops here, with the reason logged.
                if (fileName.isEmpty()) {
                    logError(tr("Inclusion without a file name in the \"%1\" tests").arg(deviceType), deviceType);
                    return false;
                }
                if (ProcessFile(assetsDir() + QLatin1Char('/') + fileName, deviceType, tests) != 0)
                    return false;
            }
            // An unknown element is skipped without error, and the elements inside it are read as
            // if they sat at this level.
            break;
        }
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("device"))
                return true;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            break;
        // Any other token fails the plan, including the end of the document before </device> or a
        // read error.
        default:
        {
            QString token = reader.name().isEmpty() ? reader.tokenString() : reader.name().toString();
            if (reader.hasError())
                token += QStringLiteral(" (line %1: %2)").arg(reader.lineNumber()).arg(reader.errorString());
            logError(tr("Unexpected xml token ") + token, deviceType);
        }
            return false;
        }
    }
}

IDeviceTest *TestAssetsStorage::CreateSmsTest(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes a = reader.attributes();
    QString name = a.value(QStringLiteral("name")).toString();
    QString smsText = a.value(QStringLiteral("sms_text")).toString();
    const QString type = a.value(QStringLiteral("type")).toString();
    // A missing or unknown type attribute makes a plain SMS test.
    const SmsType smsType = type == QLatin1String("param_set")   ? SMS_PARAM_SET
                            : type == QLatin1String("param_get") ? SMS_PARAM_GET
                                                                 : SMS_PLAIN;
    // A missing attribute gives an empty string. NoReboot counts by its presence alone, whatever
    // its value.
    return new SmsDevTest(name, smsText, smsType, a.value(QStringLiteral("target_cfg")).toString(),
                          a.value(QStringLiteral("expected")).toString(), a.hasAttribute(QStringLiteral("NoReboot")));
}

IDeviceTest *TestAssetsStorage::CreateConfigTest(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes a = reader.attributes();
    QString name = a.value(QStringLiteral("name")).toString();
    return new ConfigDevTest(name, a.value(QStringLiteral("target_cfg")).toString());
}

IDeviceTest *TestAssetsStorage::CreateFlashTest(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes a = reader.attributes();
    QString name = a.value(QStringLiteral("name")).toString();
    return new DevFlashTest(name, a.value(QStringLiteral("flash_file")).toString());
}

} // namespace DeviceTesting
