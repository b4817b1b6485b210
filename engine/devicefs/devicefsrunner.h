#pragma once
// cDeviceFSRunner: the worker thread behind the device side of the file
// manager. It owns the port while connected and calls the device plug-in's
// resource-transfer table; one command per wake-up.
#include "ctxstore/context.h"
#include "devicefs/fsentry.h"
#include "devicefs/ideviceFSrunner.h"
#include "vkdevicefs_global.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>

struct _iRes;

class VKDEVICEFS_EXPORT cDeviceFSRunner : public QThread, public iDeviceFSRunner
{
    Q_OBJECT
public:
    enum eCommand { None = 0, Init = 2, ReadDir = 3, Deinit = 4, Stop = 5, Put = 6, Get = 7, Delete = 8, MakeDir = 9 };
    enum eResult { Success = 0, Failure = 2, Cancelled = 3 };

    explicit cDeviceFSRunner(QObject *parent = nullptr);
    ~cDeviceFSRunner() override;

    void init(const port::sIODevice &device) override;
    void deinit() override;
    void readDir(const QString &path) override;
    void getFiles(const QStringList &devicePaths, const QString &localDir) override;
    void putFiles(const QStringList &localPaths, const QString &deviceDir) override;
    void cancel() override;
    void makeDir(const QString &path) override;
    void remove(const QStringList &files, const QStringList &dirs) override;
    QStringList roots() const override;

    // Beyond the page: each device file to its own local file, each local
    // file to its own device path (veska_cli's "get PORT SRC FILE").
    void getFilesTo(const QStringList &devicePaths, const QStringList &localFiles);
    void putFilesTo(const QStringList &localPaths, const QStringList &devicePaths);
    // Deletes directories that must be empty, without listing them.
    void removeEmptyDirs(const QStringList &dirs);
    // The raw text of the last listing the device gave.
    QByteArray lastAnswer() const;
    bool isConnected() const;
    // What the last request that ended cancelled left on the device
    // ("/yaffs/x.bin is unchanged"), for the words that say it was cancelled.
    QStringList lastNotes() const;
    // Who holds the port while connected, as another program is told
    // ("Files page", "put"); set before init().
    void setUse(const QString &use);

signals:
    void operationFinished(int code);
    void copyProgress(quint8 total, quint8 current);
    void currentFileCopyed(QString file);
    // The entries of a directory asked for with readDir, directories first.
    void dirListed(QString path, QList<sFSEntry> entries);
    // Every line the runner writes to the log, as it writes it.
    void message(QString text, int level);
    // A put is about to overwrite this device file.
    void deviceFileReplaced(QString devicePath);
    // A local file arrived whole at this device path (the folder an
    // explicit target named has the file's name added).
    void filePut(QString localPath, QString devicePath, qint64 size);
    void needRestart();
    // The device went away (cable pulled, tty gone) during a request: the
    // worker has closed the port and is disconnected. Sent before that
    // request's operationFinished.
    void deviceLost(QString text);

public slots:
    // Forgets the device and every request after a fault the worker could not
    // handle, and asks the page to start over.
    void restartRequested();

protected:
    void run() override;

private:
    struct sListResult
    {
        bool ok = false;
        QList<sFSEntry> entries;
    };

    // The open handle, the plug-in table and the device id, as one copy.
    struct sTarget
    {
        void *handle;
        const _iRes *res;
        QByteArray id;
    };
    sTarget target() const;

    void post(int command);
    void execute(int command);
    void doInit();
    void doDeinit();
    void doReadDir();
    void doGet();
    void doPut();
    void doMakeDir();
    void doDelete();
    sListResult list(const QString &path);
    // One device file into memory: Success, Failure or Cancelled.
    int fetch(const QString &devicePath, QByteArray *out);
    // After a failed or cancelled replacement: the device holds `backup`
    // again (or says why not); the text says what happened.
    QString restoreDeviceFile(const QString &devicePath, const QByteArray &backup);
    void note(const QString &text);
    bool callOk(int result);
    bool cancelRequested() const;
    void clearCancel();
    void log(const QString &text, int level);
    void closePort();
    // Whether the open port no longer reaches a device.
    bool portGone();
    void checkLost(int code);

    static void progressCallback(quint8 percent);
    static bool cancelCallback();
    void onProgress(quint8 percent);

    // Command and its wake-ups.
    mutable QMutex m_commandMutex;
    int m_command = None;
    QSemaphore m_wake;

    // Device, port and plug-in table.
    mutable QMutex m_deviceMutex;
    port::sIODevice m_device;
    void *m_handle = nullptr;
    bool m_portOpen = false;
    const _iRes *m_res = nullptr;
    QString m_use;

    // Requests.
    mutable QMutex m_requestMutex;
    QString m_listPath;
    QStringList m_roots;
    QStringList m_getPaths;
    QStringList m_getTargets;      // explicit local files, or empty
    QString m_getDir;
    QStringList m_putPaths;
    QStringList m_putTargets;      // explicit device paths, or empty
    QString m_putDir;
    QString m_mkdirPath;
    QStringList m_deleteFiles;
    QStringList m_deleteDirs;
    bool m_deleteTree = true;
    QByteArray m_lastAnswer;
    QStringList m_notes;

    bool m_lostCheck = false;   // worker thread: the running request may find the device gone

    mutable QMutex m_cancelMutex;
    bool m_cancel = false;

    mutable QMutex m_copyMutex;
    int m_copyCount = 0;
    int m_copyIndex = 0;

    cContext *m_ctx = nullptr;
};
