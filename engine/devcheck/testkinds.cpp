#include "testkinds.h"
#include "paramxml.h"
#include "valuestable.h"

#include "paramloader.h"
#include "testassets.h"
#include "testabledevice.h"
#include "logeng/logengine.h"
#include "paramlib/paramlib.h"
#include "vkbase/text1251.h"
#include "vkbase/timescale.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace DeviceTesting {

namespace {
const char *kAccepted = "\r\nOK. Answer: OK";
// How long a configuration test waits for the loader's result before it
// counts the write as lost (protocol time, scaled).
constexpr long long kLoaderWaitMs = 420000;
constexpr unsigned long kRestartTimeoutMs = 420000;
// A <save> name holds for the sets after it, so a long name and many empty
// sets would multiply a small file into gigabytes of upload: what a file
// makes is capped far above any real parameter package.
constexpr qint64 kMaxConfigBytes = 16ll << 20;

void logLocal(const QString &text, int level) { logs::local(text, level); }

// A Lua number literal: decimal, with a fraction or an exponent, or hexadecimal.
const QRegularExpression &numberRx()
{
    static const QRegularExpression rx(QStringLiteral("^[-+]?(\\d+(\\.\\d*)?([eE][-+]?\\d+)?|\\.\\d+([eE][-+]?\\d+)?|0[xX][0-9a-fA-F]+)$"));
    return rx;
}

// The text of a single-quoted Lua string literal.
QString luaEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\%1").arg(c.unicode(), 3, 10, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Text the device's command line would split into more than one command.
bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}
} // namespace

// ---- SMS ---------------------------------------------------------------

SmsDevTest::SmsDevTest(QString &name, QString &smsText, SmsType type, QString targetCfg, QString expected,
                       bool noReboot)
    : IDeviceTest(name), m_smsText(smsText), m_targetCfg(targetCfg), m_expected(expected), m_smsType(type)
{
    m_testType = TEST_TYPE_SMS;
    m_critical = type == SMS_PARAM_SET && !noReboot;
}

SmsDevTest::SmsDevTest(SmsDevTest *other)
    : IDeviceTest(other->m_name), m_smsText(other->m_smsText), m_targetCfg(other->m_targetCfg),
      m_expected(other->m_expected), m_smsType(other->m_smsType)
{
    m_testType = TEST_TYPE_SMS;
    m_critical = other->m_critical;
}

bool SmsDevTest::parseAnswer(const QString &answer, QString *payload)
{
    if (!answer.startsWith(QLatin1String(kAccepted)))
        return false;
    // "OK. Answer: OK" and the one character after it go.
    *payload = answer.trimmed().mid(15);
    return true;
}

bool SmsDevTest::LaunchTest(TestableDevice *device, _iCli *)
{
    beginRun();
    // A line end inside the text would send the device a second command.
    if (hasControl(m_smsText)) {
        setOutcome(TEST_FAILED, tr("The SMS text holds a control character; fix the test plan"));
        return false;
    }
    QString answer;
    if (device)
        device->ExecuteCmd(QStringLiteral("sms ") + m_smsText, answer);
    QString payload;
    if (!parseAnswer(answer, &payload)) {
        setOutcome(TEST_FAILED, answer);
        return false;
    }
    if (m_smsType == SMS_PARAM_SET) {
        if (device->RestartDevice(kRestartTimeoutMs)) {
            setOutcome(TEST_PASSED, payload);
            return true;
        }
        setOutcome(TEST_FAILED, tr("Device reboot failed"));
        return false;
    }
    const bool equal = payload == m_expected;
    setOutcome(equal ? TEST_PASSED : TEST_FAILED, payload);
    return equal;
}

// ---- configuration -------------------------------------------------------

ConfigDevTest::ConfigDevTest(QString &name, QString targetCfg) : IDeviceTest(name), m_targetCfg(targetCfg)
{
    m_testType = TEST_TYPE_CONFIG;
    m_critical = true;
}

ConfigDevTest::ConfigDevTest(ConfigDevTest *other) : IDeviceTest(other->m_name), m_targetCfg(other->m_targetCfg)
{
    m_testType = TEST_TYPE_CONFIG;
    m_critical = true;
}

void ConfigDevTest::configApplied(int result)
{
    m_loaderResult = result;
    m_lock.release();
}

void ConfigDevTest::progress(unsigned char p)
{
    if (p == 100)
        m_lock.release();
}

_vk_res_data_t *ConfigDevTest::GetConfigFromFile(QString path)
{
    return configFromFile(path);
}

_vk_res_data_t *ConfigDevTest::configFromFile(const QString &path, QString *error)
{
    QString valuesName = QStringLiteral("param/values.lua");
    QString sharedName = QStringLiteral("param/shared.lua");
    const QByteArray sharedText = "shared_items =\n{\n}\n";

    if (!QFileInfo::exists(path)) {
        logLocal(tr("Can't open file ") + path + tr(" or it doesn't exist!"), iLogEngine::ERROR);
        if (error)
            *error = tr("Can't open file %1").arg(path);
        return nullptr;
    }
    QDomDocument doc;
    QString why;
    if (!loadParamXml(path, &doc, &why)) {
        logLocal(why, iLogEngine::ERROR);
        if (error)
            *error = why;
        return nullptr;
    }
    const QDomElement params = doc.firstChildElement(QStringLiteral("params"));
    if (params.isNull()) {
        if (error)
            *error = tr("%1: no <params> element").arg(path);
        return nullptr;
    }

    _vk_res_data_t *head = nullptr;
    _vk_res_data_t **tail = &head;
    qint64 made = 0;
    auto append = [&](const QString &name, const QByteArray &data) {
        _vk_res_data_t *r = make_res_data(vk::toLocal8(name).constData(), data.constData(), uint32_t(data.size()));
        if (!r)
            return false;
        *tail = r;
        tail = &r->next;
        return true;
    };
    for (QDomElement set = params.firstChildElement(QStringLiteral("set")); !set.isNull();
         set = set.nextSiblingElement(QStringLiteral("set"))) {
        QString lines;
        for (QDomElement p = set.firstChildElement(QStringLiteral("param")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("param"))) {
            if (!p.hasAttribute(QStringLiteral("id")) || !p.hasAttribute(QStringLiteral("type")))
                continue;
            const QString id = p.attribute(QStringLiteral("id"));
            const QString value = p.text();
            // The scripts run on the device: a name or a value must not be
            // able to end its string and add code of its own.
            const bool bare = id == QLatin1String("number_device")
                              || p.attribute(QStringLiteral("type")) == QLatin1String("number");
            QString number = value.trimmed();
            // Lua has no unary plus: "+30" is the number 30.
            if (bare && number.startsWith(QLatin1Char('+')))
                number.remove(0, 1);
            if (bare && !numberRx().match(number).hasMatch()) {
                if (error)
                    *error = tr("%1: parameter '%2' is not a number: '%3'").arg(path, id, value);
                logLocal(tr("%1: parameter '%2' is not a number: '%3'").arg(path, id, value), iLogEngine::ERROR);
                free_res_data(&head);
                return nullptr;
            }
            if (id == QLatin1String("number_device"))
                lines += QStringLiteral("  { 'number_device', %1 },\n").arg(number);
            else if (bare)
                lines += QStringLiteral("  { '%1', %2 },\n").arg(luaEscaped(id), number);
            else
                lines += QStringLiteral("  { '%1', %2 },\n").arg(luaEscaped(id), QStringLiteral("'%1'").arg(luaEscaped(value)));
        }
        const QString valuesText = QStringLiteral("values =\n{\n%1}\n").arg(lines);
        // What the device will read must read: checked before anything is sent.
        QString bad;
        if (!readValuesTable(vk::toLocal8(valuesText), nullptr, &bad)) {
            if (error)
                *error = tr("%1: the parameter set it makes cannot be read: %2").arg(path, bad);
            logLocal(tr("%1: the parameter set it makes cannot be read: %2").arg(path, bad), iLogEngine::ERROR);
            free_res_data(&head);
            return nullptr;
        }
        const QDomElement save = set.firstChildElement(QStringLiteral("save"));
        if (!save.isNull()) {
            const QDomElement v = save.firstChildElement(QStringLiteral("values"));
            const QDomElement s = save.firstChildElement(QStringLiteral("shared"));
            if (!v.isNull() && !s.isNull()) {
                valuesName = v.attribute(QStringLiteral("name"));
                sharedName = s.attribute(QStringLiteral("name"));
            }
        }
        made += qint64(valuesName.size() + sharedName.size() + valuesText.size() + sharedText.size());
        if (made > kMaxConfigBytes) {
            free_res_data(&head);
            if (error)
                *error = tr("%1: its parameter sets make more than %2 bytes: not a parameter file")
                             .arg(path).arg(kMaxConfigBytes);
            logLocal(tr("%1: its parameter sets make more than %2 bytes: not a parameter file")
                         .arg(path).arg(kMaxConfigBytes), iLogEngine::ERROR);
            return nullptr;
        }
        if (!append(valuesName, vk::toLocal8(valuesText)) || !append(sharedName, sharedText)) {
            free_res_data(&head);
            if (error)
                *error = tr("Out of memory");
            return nullptr;
        }
    }
    if (!head && error)
        *error = tr("%1: no parameter set").arg(path);
    return head;
}

bool ConfigDevTest::LaunchTest(TestableDevice *device, _iCli *)
{
    beginRun();
    // Results of an earlier run must not release this one.
    while (m_lock.tryAcquire())
        ;
    m_loaderResult = 0;
    // Plans name their parameter files relative to the plans' own folder.
    const QString path = QFileInfo(m_targetCfg).isRelative() && !m_targetCfg.isEmpty()
                             ? QDir(TestAssetsStorage::assetsDir()).absoluteFilePath(m_targetCfg)
                             : m_targetCfg;
    QString why;
    _vk_res_data_t *resources = configFromFile(path, &why);
    // A parameter file that cannot be used fails the test before the device is touched.
    if (!resources) {
        setOutcome(TEST_FAILED, why.isEmpty() ? tr("No parameter set in %1").arg(path) : why);
        return false;
    }

    auto *loader = new cParamLoader(QStringLiteral("gnssboot"), QStringLiteral("default"), nullptr);
    connect(loader, &cParamLoader::ready, this, &ConfigDevTest::configApplied, Qt::DirectConnection);
    // The tracker keeps its own number_device and factory_number unless the
    // plan's file sets them itself: a configuration that erased them would
    // leave the tracker, and its production record, without an identity.
    QByteArray values;
    for (_vk_res_data_t *r = resources; r; r = r->next)
        if (r->name && std::strstr(r->name, "param/values.lua") && r->data) {
            values = QByteArray(reinterpret_cast<const char *>(r->data), int(r->size));
            break;
        }
    loader->writePackage(device->getIODevice(), resources, !values.contains("'factory_number'"),
                         !values.contains("'number_device'"));

    // The loader answers once; one that never does counts as a failed write.
    // A stopped run cancels the write instead of waiting it out.
    bool answered = false;
    for (vk::Deadline dl(kLoaderWaitMs); !answered && !dl.expired() && !device->aborted();)
        answered = m_lock.tryAcquire(1, int(std::min<long long>(100, std::max<long long>(1, dl.remainingMs()))));
    if (!answered) {
        if (!device->aborted())
            logLocal(tr("Parameter loader did not answer for device '%1'").arg(device->getName()), iLogEngine::ERROR);
        loader->stop();
    }
    delete loader;            // waits for its thread
    free_res_data(&resources);

    // The device restarts whatever the write gave, so it is left running.
    const bool restarted = device->RestartDevice(kRestartTimeoutMs);
    if (!restarted) {
        setOutcome(TEST_FAILED, tr("Device didn't start"));
        return false;
    }
    // A device that did not get its parameters has not passed.
    if (m_loaderResult != 1) {
        setOutcome(TEST_FAILED, m_loaderResult == 2 ? tr("Parameter write cancelled")
                                                    : tr("Parameters were not written to the device"));
        return false;
    }
    setOutcome(TEST_PASSED, tr("Success"));
    return true;
}

// ---- flash -------------------------------------------------------------

DevFlashTest::DevFlashTest(QString &name, QString flashFile) : IDeviceTest(name), m_flashFile(flashFile)
{
    m_testType = TEST_TYPE_FLASH;
    m_critical = true;
}

DevFlashTest::DevFlashTest(DevFlashTest *other) : IDeviceTest(other->m_name), m_flashFile(other->m_flashFile)
{
    m_testType = TEST_TYPE_FLASH;
    m_critical = true;
}

bool DevFlashTest::LaunchTest(TestableDevice *, _iCli *)
{
    {
        QMutexLocker l(&m_stateLock);
        m_executionTime = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    }
    setOutcome(TEST_FAILED, QString::fromUtf8("Не реализовано, отредактируйте план тестирования."));
    return false;
}

void DevFlashTest::FlashFinished(int code)
{
    m_result = code;
    m_lock.release();
}

// ---- parameter test --------------------------------------------------------

ParamTest::ParamTest(QString name, QString) : IDeviceTest(name) {}

ParamTest::~ParamTest() { std::free(m_data); }

bool ParamTest::LaunchTest(TestableDevice *, _iCli *) { return false; }

} // namespace DeviceTesting
