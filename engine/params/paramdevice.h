#pragma once
// Reading and writing a tracker's parameter package. Reading gets
// values.lua and shared.lua of the current set through the resource-transfer
// table on a worker thread; writing hands the package to the parameter
// loader (it keeps the device's numbers) and reads it back to confirm.
#include "vkparams_global.h"

#include "ctxstore/context.h"
#include "plughost/plugin_api.h"
#include "portio/portio.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QThread>

class cParamLoader;

namespace vkparams {

extern VKPARAMS_EXPORT const char *const kValuesPath;    // /yaffs/serial_param/current/param/values.lua
extern VKPARAMS_EXPORT const char *const kSharedPath;
extern VKPARAMS_EXPORT const char *const kEmptyShared;   // "shared_items =\n{\n}\n"

struct VKPARAMS_EXPORT sPackage
{
    QByteArray values, shared;
    QString board;      // BOARD_TYPE answer; empty when the device gave none
};

// A local parameter file: a values.lua text, or a parameter XML file of the
// production tests (converted as the configuration test converts it).
// *values gets the values.lua text; false and *error when it holds no set.
VKPARAMS_EXPORT bool loadParamFile(const QString &path, QByteArray *values, QString *error);
// Writes values.lua text to a file whole or not at all.
VKPARAMS_EXPORT bool saveParamFile(const QString &path, const QByteArray &values, QString *error);

// Reads the package on its own thread; finished(ok, error) once per run.
class VKPARAMS_EXPORT cPackageReader : public QThread
{
    Q_OBJECT
public:
    explicit cPackageReader(QObject *parent = nullptr);
    ~cPackageReader() override;
    void read(const port::sIODevice &device);
    sPackage package() const { return m_package; }
    void cancel();

    // The table used instead of the plug-in manager's (unit tests).
    static void overrideResPlugin(const _iRes *res);

signals:
    void progress(int percent);
    // Two transfers: values.lua (step 0), then shared.lua (step 1).
    void transferStarted(int step, int steps);
    void finished(bool ok, const QString &error);

protected:
    void run() override;

private:
    bool readAll(QString *error);
    bool beginTransfer(void *handle, const QByteArray &id);
    bool cancelled() const;
    static void progressCallback(quint8 percent);
    static bool cancelCallback();

    port::sIODevice m_device;
    const _iRes *m_res = nullptr;
    const _iCli *m_cli = nullptr;
    sPackage m_package;
    cContext m_context;
    mutable QMutex m_lock;
    bool m_cancel = false;
};

// Read, write and read-back as one state machine on the caller's thread.
class VKPARAMS_EXPORT cParamDevice : public QObject
{
    Q_OBJECT
public:
    explicit cParamDevice(QObject *parent = nullptr);
    ~cParamDevice() override;

    bool isBusy() const { return m_state != eState::Idle; }
    void read(const port::sIODevice &device);
    // Uploads values (and shared) as the current set. The loader puts the
    // device's own numbers back unless keep... is false (the user changed them).
    // `previous` is the values text the device held, to tell the user whether
    // a failed write left it untouched.
    void write(const port::sIODevice &device, const QByteArray &values, const QByteArray &shared,
               bool keepFactoryNumber, bool keepDeviceNumber, const QByteArray &previous);
    void cancel();

    // After read or write: what the device holds now.
    sPackage package() const { return m_package; }
    // What was sent (after the numbers were kept).
    QByteArray written() const { return m_written; }

    // Runs an operation to its end in a local event loop (veska_cli).
    bool waitDone(QString *error);

signals:
    // Of the whole operation (a write includes its read-back): it only goes
    // forward, and reaches 100 only when the operation succeeded.
    void progress(int percent, const QString &stage);
    // Read: the device's package is in package(). Write: ok = the device
    // holds exactly what was written (read back).
    void readDone(bool ok, const QString &error);
    void writeDone(bool ok, const QString &message);

private:
    enum class eState { Idle, Reading, Writing, ReadingBack };
    void onReaderFinished(bool ok, const QString &error);
    void onLoaderReady(int result);
    void startWrite();
    void transferProgress(int percent, const QString &stage);

    eState m_state = eState::Idle;
    port::sIODevice m_device;
    cPackageReader *m_reader = nullptr;
    cParamLoader *m_loader = nullptr;
    _vk_res_data_t *m_list = nullptr;
    sPackage m_package;
    QByteArray m_written, m_previous;
    QByteArray m_values, m_shared;     // what write() was given, for a second try
    bool m_keepFactory = true, m_keepDevice = true;
    int m_attempt = 0;
    // Progress: the operation's transfers share it equally.
    int m_transfers = 1;        // in the whole operation
    int m_transferBase = 0;     // transfers before the running part (loader or reader)
    int m_transfer = 0;         // the running part's transfer
    int m_loaderTransfers = 1;
    int m_percent = 0;
    int m_loaderResult = 0;
    bool m_cancelled = false;
    bool m_lastOk = false;
    QString m_lastMessage;
};

} // namespace vkparams
