/*
 * Moves a tracker's parameter package between local files and the device. loadParamFile and
 * saveParamFile handle values.lua text or production-test XML on disk. cPackageReader works on its
 * own thread: it opens the port, begins a transfer, asks the command line for BOARD_TYPE, fetches
 * values.lua and shared.lua, ends the transfer and emits finished once; the plug-in's static
 * callbacks find it through a thread-local pointer. cParamDevice runs read, write and read-back as
 * a state machine, judges a write only by what the read-back returns, retries it at most once and
 * folds every transfer into one forward-only percentage.
 */
#include "paramdevice.h"

#include "devcheck/paramloader.h"
#include "devcheck/restartwait.h"
#include "devcheck/testkinds.h"
#include "logeng/logengine.h"
#include "paramlib/paramlib.h"
#include "paramvalues.h"
#include "plughost/plughost.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>

#include <cstdlib>
#include <cstring>

namespace vkparams {

const char *const kValuesPath = "/yaffs/serial_param/current/param/values.lua";
const char *const kSharedPath = "/yaffs/serial_param/current/param/shared.lua";
const char *const kEmptyShared = "shared_items =\n{\n}\n";

namespace {
// Read under g_overrideLock when a read starts, so a change takes effect from the next read on.
const _iRes *g_resOverride = nullptr;
QMutex g_overrideLock;
// The plug-in calls the callbacks on the thread that called it.
thread_local cPackageReader *t_reader = nullptr;

QString tr(const char *text) { return QCoreApplication::translate("vkparams", text); }
} // namespace

bool loadParamFile(const QString &path, QByteArray *values, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("Can't open %1: %2").arg(path, f.errorString());
        return false;
    }
    // After trimming, text starting with '<' is treated as production-test XML; anything else as
    // values.lua text.
    const QByteArray head = f.peek(512).trimmed();
    if (head.startsWith("<?xml") || head.startsWith("<")) {
        f.close();
        QString why;
        _vk_res_data_t *list = DeviceTesting::ConfigDevTest::configFromFile(path, &why);
        bool found = false;
        // The first resource whose name contains "values.lua" is copied into *values before the
        // list is freed.
        for (_vk_res_data_t *r = list; r; r = r->next)
            if (r->name && std::strstr(r->name, "values.lua")) {
                *values = QByteArray(reinterpret_cast<const char *>(r->data), int(r->size));
                found = true;
                break;
            }
        free_res_data(&list);
        if (!found) {
            *error = why.isEmpty() ? tr("%1 holds no parameter set").arg(path) : why;
            return false;
        }
    } else {
        // Plain text files above 4 MiB (4194304 bytes) are refused before reading.
        if (f.size() > 4 * 1024 * 1024) {
            *error = tr("%1 is too large for a parameter file").arg(path);
            return false;
        }
        *values = f.readAll();
    }
    // The text is parsed only to validate it; the list is discarded, and *values already holds the
    // text even when parsing fails.
    ParamList params;
    QString why;
    if (!parseValues(*values, &params, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool saveParamFile(const QString &path, const QByteArray &values, QString *error)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves the old file in place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(values) != values.size() || !f.commit()) {
        *error = tr("Can't write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// ---- cPackageReader ---------------------------------------------------------

cPackageReader::cPackageReader(QObject *parent) : QThread(parent)
{
    // The context and both callbacks are registered only when pm::get(false) returns a manager;
    // the destructor unregisters them the same way.
    if (iPlughost *pm = pm::get(false))
        pm->registerContext(&m_context, &cPackageReader::progressCallback, 0, &cPackageReader::cancelCallback);
}

cPackageReader::~cPackageReader()
{
    // Cancelling and waiting first ensures the thread has stopped using m_context before it is
    // unregistered.
    cancel();
    wait();
    if (iPlughost *pm = pm::get(false))
        pm->unregisterContext(&m_context);
}

void cPackageReader::overrideResPlugin(const _iRes *res)
{
    QMutexLocker l(&g_overrideLock);
    g_resOverride = res;
}

void cPackageReader::progressCallback(quint8 percent)
{
    // t_reader is set only inside run on the worker thread, so calls from any other thread, or
    // outside a run, report no progress and no cancel.
    if (t_reader)
        emit t_reader->progress(percent);
}

bool cPackageReader::cancelCallback()
{
    return t_reader && t_reader->cancelled();
}

bool cPackageReader::cancelled() const
{
    QMutexLocker l(&m_lock);
    return m_cancel;
}

void cPackageReader::cancel()
{
    QMutexLocker l(&m_lock);
    m_cancel = true;
}

void cPackageReader::read(const port::sIODevice &device)
{
    if (isRunning())
        return;
    m_device = device;
    {
        QMutexLocker l(&m_lock);
        m_cancel = false;
    }
    m_package = sPackage();
    {
        QMutexLocker l(&g_overrideLock);
        // An override table wins over the plug-in manager's, and then no command-line table is
        // taken, so the board stays empty.
        m_res = g_resOverride;
    }
    iPlughost *pm = pm::get(false);
    if (!m_res && pm)
        m_res = pm->resPlugin(device);
    m_cli = (pm && !g_resOverride) ? pm->cliPlugin(device) : nullptr;
    start();
}

void cPackageReader::run()
{
    t_reader = this;
    QString error;
    bool ok = false;
    // Any exception becomes a failure message, so finished is emitted exactly once per run.
    try {
        ok = readAll(&error);
    } catch (...) {
        error = tr("unexpected failure while reading the parameters");
    }
    t_reader = nullptr;
    emit finished(ok, error);
}

bool cPackageReader::beginTransfer(void *h, const QByteArray &id)
{
    // Right after the operation before it the device may still be booting.
    DeviceTesting::waitUntilRestarted(h, m_device, [this] { return cancelled(); });
    return m_res->begin_transfer(h, id.constData(), &m_context) == 1;
}

bool cPackageReader::readAll(QString *error)
{
    if (!m_res) {
        *error = tr("no plug-in serves device '%1'").arg(m_device.id);
        return false;
    }
    if (!port::open_port(m_device)) {
        *error = tr("Can't open %1: %2").arg(m_device.name, port::lastError());
        return false;
    }
    void *h = port::calc_io_handle(m_device);
    const QByteArray id = vk::toLocal8(m_device.id);
    bool ok = false;
    if (!h) {
        *error = tr("Can't open %1").arg(m_device.name);
    } else if (!beginTransfer(h, id)) {
        *error = cancelled() ? tr("Cancelled") : tr("Failed to init transfer for device '%1'").arg(m_device.name);
    } else {
        // Asked first, while the command line is idle: right after a file
        // transfer the device may still be closing it.
        if (m_cli && !cancelled()) {
            char *answer = nullptr;
            uint32_t len = 0;
            // 10 is the length of "BOARD_TYPE"; only a result of 1 with a non-null answer is used.
            if (m_cli->cli(h, "BOARD_TYPE", 10, &answer, &len, &m_context, 6000) == 1 && answer) {
                // The answer may start with the echoed line end.
                const QString board = vk::fromLocal8(answer).trimmed();
                // Empty, "Unknown" or multi-line answers leave the board empty instead of failing
                // the read.
                if (!board.isEmpty() && !board.contains(QLatin1String("Unknown")) && !board.contains(QLatin1Char('\n')))
                    m_package.board = board;
            }
            std::free(answer);
        }
        unsigned char *data = nullptr;
        uint32_t size = 0;
        emit transferStarted(0, 2);
        // A failed or empty values.lua fetch fails the read; cancelled() chooses between the two
        // messages.
        if (m_res->get_file(h, id.constData(), kValuesPath, &data, &size, &m_context) != 1 || !data) {
            *error = cancelled() ? tr("Cancelled")
                                 : tr("The device gave no parameter file %1").arg(QLatin1String(kValuesPath));
        } else {
            m_package.values = QByteArray(reinterpret_cast<const char *>(data), int(size));
            ok = true;
        }
        // Reset so that, if the shared.lua fetch leaves data untouched, the free below does not
        // release the values.lua buffer a second time.
        std::free(data);
        data = nullptr;
        size = 0;
        // A device without shared.lua gets the empty table back on a write.
        if (ok)
            emit transferStarted(1, 2);
        // shared.lua is fetched only after values.lua succeeded; its absence or failure is no
        // error and just yields kEmptyShared.
        if (ok && m_res->get_file(h, id.constData(), kSharedPath, &data, &size, &m_context) == 1 && data)
            m_package.shared = QByteArray(reinterpret_cast<const char *>(data), int(size));
        else
            m_package.shared = kEmptyShared;
        std::free(data);
        // end_transfer runs whenever the transfer began; its failure turns a success into a
        // failure but never replaces an earlier message.
        const int ended = m_res->end_transfer(h, id.constData(), &m_context);
        DeviceTesting::noteTransferEnded(m_device);
        if (ended != 1 && ok) {
            *error = tr("Failed to deinit transfer for device '%1'").arg(m_device.name);
            ok = false;
        }
    }
    port::close_port(m_device, 300);
    // A cancel that came too late to stop a transfer still reports Cancelled instead of success.
    if (ok && cancelled()) {
        *error = tr("Cancelled");
        ok = false;
    }
    return ok;
}

// ---- cParamDevice -----------------------------------------------------------

cParamDevice::cParamDevice(QObject *parent) : QObject(parent)
{
    m_reader = new cPackageReader(this);
    // Queued because the reader emits from its own thread; the handlers then run on this object's
    // thread.
    connect(m_reader, &cPackageReader::finished, this, &cParamDevice::onReaderFinished, Qt::QueuedConnection);
    connect(m_reader, &cPackageReader::transferStarted, this, [this](int step, int) { m_transfer = step; },
            Qt::QueuedConnection);
    connect(m_reader, &cPackageReader::progress, this, [this](int p) {
        // During a write's read-back the reader's progress is labelled Reading back.
        transferProgress(p, m_state == eState::ReadingBack ? tr("Reading back") : tr("Reading"));
    }, Qt::QueuedConnection);
}

cParamDevice::~cParamDevice()
{
    // The loader goes first, then the reader is cancelled and waited for, and only then is m_list
    // released.
    delete m_loader;        // stops and waits
    m_reader->cancel();
    m_reader->wait();
    free_res_data(&m_list);
}

void cParamDevice::read(const port::sIODevice &device)
{
    if (isBusy())
        return;
    m_device = device;
    m_cancelled = false;
    m_state = eState::Reading;
    m_transfers = 2;
    m_transferBase = m_transfer = m_percent = 0;
    emit progress(0, tr("Reading"));
    m_reader->read(device);
}

void cParamDevice::write(const port::sIODevice &device, const QByteArray &values, const QByteArray &shared,
                         bool keepFactoryNumber, bool keepDeviceNumber, const QByteArray &previous)
{
    if (isBusy())
        return;
    m_device = device;
    m_cancelled = false;
    m_previous = previous;
    m_values = values;
    // An empty shared text is replaced by the empty table, so the device always receives a
    // shared.lua.
    m_shared = shared.isEmpty() ? QByteArray(kEmptyShared) : shared;
    m_keepFactory = keepFactoryNumber;
    m_keepDevice = keepDeviceNumber;
    m_attempt = 0;
    m_percent = 0;
    startWrite();
}

// The percentage of the whole operation from the one of its running
// transfer. Each transfer has an equal share; the device's pauses between
// them (restarts, the command line coming up) show as the bar standing.
void cParamDevice::transferProgress(int percent, const QString &stage)
{
    // With a number kept the loader has 2 transfers, so m_transfers is 4; at 50% of the
    // read-back's second transfer the index is 2 + 1 = 3 and overall is (300 + 50) / 4 = 87. The
    // cap of 99 leaves 100 to a finished success.
    const int transfers = qMax(1, m_transfers);
    const int index = qBound(0, m_transferBase + m_transfer, transfers - 1);
    const int overall = qMin(99, (index * 100 + qBound(0, percent, 100)) / transfers);
    // Lower values are dropped, so a retry or a transfer restarting at 0% never moves the bar
    // back.
    if (overall <= m_percent)
        return;
    m_percent = overall;
    emit progress(m_percent, stage);
}

void cParamDevice::startWrite()
{
    free_res_data(&m_list);
    // Rebuilt on every attempt from m_values and m_shared: values.lua first, shared.lua chained
    // through next.
    m_list = make_res_data("param/values.lua", m_values.constData(), uint32_t(m_values.size()));
    if (m_list)
        m_list->next = make_res_data("param/shared.lua", m_shared.constData(), uint32_t(m_shared.size()));
    // If either entry could not be made, the write ends at once with writeDone(false).
    if (!m_list || !m_list->next) {
        free_res_data(&m_list);
        m_state = eState::Idle;
        m_lastOk = false;
        m_lastMessage = tr("out of memory");
        emit writeDone(false, m_lastMessage);
        return;
    }
    if (!m_loader) {
        m_loader = new cParamLoader(QStringLiteral("gnssboot"), QStringLiteral("parameters page"));
        connect(m_loader, &cParamLoader::ready, this, &cParamDevice::onLoaderReady, Qt::QueuedConnection);
        connect(m_loader, &cParamLoader::transferStarted, this, [this](int step, int) { m_transfer = step; },
                Qt::QueuedConnection);
        connect(m_loader, &cParamLoader::progress, this,
                [this](unsigned char p) { transferProgress(p, tr("Writing")); }, Qt::QueuedConnection);
    }
    m_state = eState::Writing;
    // The loader's transfers, then the read-back's two.
    m_loaderTransfers = (m_keepFactory || m_keepDevice) ? 2 : 1;
    m_transfers = m_loaderTransfers + 2;
    m_transferBase = m_transfer = 0;
    // m_percent is not reset here, so a retry continues from where the bar stood.
    emit progress(m_percent, tr("Writing"));
    m_loader->writePackage(m_device, m_list, m_keepFactory, m_keepDevice);
}

void cParamDevice::cancel()
{
    m_cancelled = true;
    // Cancel reaches the loader only while writing; in every other state, the read-back included,
    // it goes to the reader.
    if (m_state == eState::Writing && m_loader)
        m_loader->stop();
    else
        m_reader->cancel();
}

void cParamDevice::onLoaderReady(int result)
{
    if (m_state != eState::Writing)
        return;
    m_loaderResult = result;
    // Copied before the list is freed: the read-back is compared with these bytes.
    m_written = m_list ? QByteArray(reinterpret_cast<const char *>(m_list->data), int(m_list->size)) : QByteArray();
    free_res_data(&m_list);
    // Whatever the loader says, what counts is what the device now holds.
    m_state = eState::ReadingBack;
    m_transferBase = m_loaderTransfers;
    m_transfer = 0;
    emit progress(m_percent, tr("Reading back"));
    m_reader->read(m_device);
}

void cParamDevice::onReaderFinished(bool ok, const QString &error)
{
    const eState was = m_state;
    // Idle is set before any signal goes out, so a slot may start the next operation at once.
    m_state = eState::Idle;
    if (was == eState::Reading) {
        if (ok) {
            m_package = m_reader->package();
            emit progress(100, tr("Reading"));
        }
        m_lastOk = ok;
        m_lastMessage = error;
        emit readDone(ok, error);
        return;
    }
    if (was != eState::ReadingBack)
        return;
    // Only a loader result of 1 counts as written; 2 is worded as cancelled, and 3 may lead to the
    // retry below.
    const bool wrote = m_loaderResult == 1;
    if (!ok) {
        m_lastOk = false;
        m_lastMessage = wrote ? tr("The parameters were written but could not be read back: %1").arg(error)
                              : tr("Writing failed and the device could not be read back (%1); read it again").arg(error);
        emit writeDone(false, m_lastMessage);
        return;
    }
    m_package = m_reader->package();
    // Success needs the read-back values.lua to equal the sent bytes exactly; shared.lua is not
    // compared.
    if (wrote && m_package.values == m_written) {
        m_lastOk = true;
        m_lastMessage = tr("Written and read back: the device holds the new parameters");
    } else if (wrote) {
        m_lastOk = false;
        m_lastMessage = tr("Written, but the device reads back a different parameter file");
    } else if (!m_cancelled && m_loaderResult == 3 && m_package.values == m_previous && m_attempt == 0) {
        // The device kept its set: a session that did not open (the device
        // still busy ending the transfer before it) is worth one more try.
        ++m_attempt;
        logs::local(tr("Writing failed, the device kept its parameters; trying once more"), iLogEngine::NOTIFY);
        // The set just read back is the device's: where its numbers already
        // equal the package's there is nothing to keep, and the second try
        // goes straight to the upload.
        ParamList held, sent;
        QString err;
        // When either text fails to parse, both keep flags stay as they were.
        if (parseValues(m_package.values, &held, &err) && parseValues(m_values, &sent, &err)) {
            auto same = [&](const char *name) {
                const sParam *a = findParam(held, QLatin1String(name));
                const sParam *b = findParam(sent, QLatin1String(name));
                return a && b && *a == *b;
            };
            if (same("factory_number"))
                m_keepFactory = false;
            if (same("number_device"))
                m_keepDevice = false;
        }
        // startWrite puts the state back to Writing, so nothing is reported yet; m_attempt, now 1,
        // rules out a third try.
        startWrite();
        return;
    } else {
        m_lastOk = false;
        // A user cancel or a loader result of 2 is worded as cancelled.
        const QString why = (m_cancelled || m_loaderResult == 2) ? tr("Writing cancelled") : tr("Writing failed");
        // Comparing with previous tells whether the failed write left the device's values
        // unchanged.
        m_lastMessage = m_package.values == m_previous
                            ? tr("%1: the device keeps its previous parameters").arg(why)
                            : tr("%1, and the device's parameters differ from those read before").arg(why);
    }
    if (m_lastOk)
        emit progress(100, tr("Reading back"));
    emit writeDone(m_lastOk, m_lastMessage);
}

bool cParamDevice::waitDone(QString *error)
{
    if (isBusy()) {
        // A local event loop runs until the next readDone or writeDone; when nothing is busy the
        // last result is returned at once.
        QEventLoop loop;
        const auto a = connect(this, &cParamDevice::readDone, &loop, &QEventLoop::quit);
        const auto b = connect(this, &cParamDevice::writeDone, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(a);
        disconnect(b);
    }
    // error is filled only on failure and only when a pointer is given.
    if (!m_lastOk && error)
        *error = m_lastMessage;
    return m_lastOk;
}

} // namespace vkparams
