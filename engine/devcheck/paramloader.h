#pragma once
// Writes parameter files to a device through the resource-transfer plug-in on
// its own thread: a list of files into a folder, or a parameter package that
// keeps the identity numbers the device already carries.
#include "devcheck_global.h"
#include "ctxstore/context.h"
#include "plughost/plugin_api.h"
#include "portio/portio.h"

#include <QMutex>
#include <QThread>
#include <QTimer>

class DEVCHECK_EXPORT cParamLoader : public QThread
{
    Q_OBJECT
public:
    cParamLoader(const QString &pluginName, const QString &mode, QObject *parent = nullptr);
    ~cParamLoader() override;

    void saveResources(const port::sIODevice &device, QString targetDir, _vk_res_data_t *list);
    void writePackage(const port::sIODevice &device, _vk_res_data_t *list, bool keepFactoryNumber,
                      bool keepDeviceNumber);

    // The resource-transfer table used instead of the plug-in manager's (tests).
    static void overrideResPlugin(const _iRes *res);

    // Puts the device's numbers into a package's values.lua text. An empty
    // number leaves its entry alone. *log receives the lines the loader logs.
    static QByteArray keepNumbers(const QByteArray &content, const QString &deviceNumber,
                                  const QString &factoryNumber, QStringList *log = nullptr);

signals:
    void ready(int result);
    // The plug-in's percentage of the transfer going on.
    void progress(unsigned char p);
    // A package write makes one or two transfers (the device's values are
    // read first when its numbers are kept): `step` of `steps` begins, so a
    // caller can tell the whole write's progress from the transfer's.
    void transferStarted(int step, int steps);

public slots:
    void stop();

private slots:
    void kill();
    void readySlot(int result);

protected:
    void run() override;

private:
    bool isTerminated() const;
    void finish(int result);
    void saveResourcesRun();
    void writePackageRun();
    bool openDevice(void **handle);
    void logList() const;
    bool valuesReadable() const;
    void waitForPrompt(void *handle);
    static void progressCallback(quint8 percent);
    static bool cancelCallback();

    QString m_mode;
    port::sIODevice m_device;
    const _iRes *m_resPlugin = nullptr;
    mutable QMutex m_stateLock{QMutex::Recursive};
    bool m_terminated = false;
    _vk_res_data_t *m_list = nullptr;
    int m_operation = 0;
    QString m_targetDir;
    QTimer m_killTimer;
    bool m_keepFactoryNumber = false;
    bool m_keepDeviceNumber = false;
    cContext m_context;
    bool m_readySent = false;      // under m_stateLock: one ready per run
};
