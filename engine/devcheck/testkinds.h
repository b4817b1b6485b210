#pragma once
// The kinds of production test: an SMS to the device's command interpreter, a
// parameter file written to the device, a flash test (not available yet) and
// a named parameter test.
#include "idevicetest.h"

#include <QSemaphore>

namespace DeviceTesting {

enum SmsType { SMS_PLAIN = 0, SMS_PARAM_SET = 1, SMS_PARAM_GET = 2 };

class DEVCHECK_EXPORT SmsDevTest : public IDeviceTest
{
    Q_OBJECT
public:
    SmsDevTest(QString &name, QString &smsText, SmsType type, QString targetCfg, QString expected, bool noReboot);
    explicit SmsDevTest(SmsDevTest *other);
    bool LaunchTest(TestableDevice *device, _iCli *cli) override;

    QString smsText() const { return m_smsText; }
    QString targetCfg() const { return m_targetCfg; }
    QString expected() const { return m_expected; }
    SmsType smsType() const { return m_smsType; }

    // The payload of an accepted answer; false when the device did not accept the SMS.
    static bool parseAnswer(const QString &answer, QString *payload);

private:
    QString m_smsText;
    QString m_targetCfg;
    QString m_expected;
    SmsType m_smsType;
};

class DEVCHECK_EXPORT ConfigDevTest : public IDeviceTest
{
    Q_OBJECT
public:
    ConfigDevTest(QString &name, QString targetCfg);
    explicit ConfigDevTest(ConfigDevTest *other);
    bool LaunchTest(TestableDevice *device, _iCli *cli) override;
    QString targetCfg() const { return m_targetCfg; }

    // The parameter scripts built from a parameter XML file (values.lua and
    // shared.lua per set); null when nothing was built. The caller releases
    // the list with free_res_data. *error says why when it is null.
    static _vk_res_data_t *configFromFile(const QString &path, QString *error = nullptr);

public slots:
    void configApplied(int result);
    void progress(unsigned char p);

private:
    _vk_res_data_t *GetConfigFromFile(QString path);

    QString m_targetCfg;
    // One-shot hand-off from the loader's thread to the launcher's thread.
    QSemaphore m_lock;
    int m_loaderResult = 0;
};

class DEVCHECK_EXPORT DevFlashTest : public IDeviceTest
{
    Q_OBJECT
public:
    DevFlashTest(QString &name, QString flashFile);
    explicit DevFlashTest(DevFlashTest *other);
    bool LaunchTest(TestableDevice *device, _iCli *cli) override;
    QString flashFile() const { return m_flashFile; }

public slots:
    void FlashFinished(int code);

private:
    QString m_flashFile;
    QSemaphore m_lock;
    int m_result = 0;
};

class DEVCHECK_EXPORT ParamTest : public IDeviceTest
{
    Q_OBJECT
public:
    ParamTest(QString name, QString other);
    ~ParamTest() override;
    bool LaunchTest(TestableDevice *device, _iCli *cli) override;

private:
    void *m_data = nullptr;
};

} // namespace DeviceTesting
