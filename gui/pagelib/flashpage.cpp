/*
 * Builds the firmware programming page and drives one flash run at a time. A package folder or zip
 * can be typed, dropped or picked in a dialog, and each way goes through loadPackage, which fills
 * the contents list and sets m_packageOk. The port selector supplies the device, and updateButtons
 * enables Start only when a usable package and a device are both present and no run is going.
 * start hands the device, the package and the chosen boot rate to the cFlashJob, whose progress,
 * log, step and finished signals come back queued to the page's slots. The two check boxes mirror
 * the gnssboot plug-in settings: they are read again on activation and before each run, and
 * written back on every toggle.
 */
#include "pagelib/flashpage.h"

#include "flash/flashjob.h"
#include "flash/fwpackage.h"
#include "plughost/plughost.h"
#include "portio/portselector.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QEvent>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// The plug-in name whose settings hold the two options, and the two keys inside it; loadSettings
// and storeSettings both use them, so renaming one changes which stored values the page sees.
const char kPlugin[] = "gnssboot";
const char kNorErase[] = "Nor erase";
const char kEonTest[] = "EON test";

// Returns null when pm::get yields no plug-in host; every caller checks for null and then either
// keeps the boxes at their default or skips the write.
QSettings *pluginSettings()
{
    iPlughost *pm = pm::get(false);
    return pm ? pm->pluginSettings(QLatin1String(kPlugin)) : nullptr;
}
} // namespace

// The page owns m_package and deletes it in the destructor; m_job is parented to the page.
cFlashPage::cFlashPage(QWidget *parent) : QWidget(parent), m_package(new cFirmwarePackage), m_job(new cFlashJob(this))
{
    setObjectName(QStringLiteral("FlashPage"));
    auto *layout = new QVBoxLayout(this);

    auto *deviceBox = new QGroupBox(tr("Device"), this);
    auto *deviceRow = new QHBoxLayout(deviceBox);
    m_ports = new cPortSelector(deviceBox);
    deviceRow->addWidget(m_ports, 1);
    layout->addWidget(deviceBox);

    auto *packageBox = new QGroupBox(tr("Firmware package"), this);
    auto *packageLayout = new QVBoxLayout(packageBox);
    auto *pathRow = new QHBoxLayout;
    m_packagePath = new QLineEdit(packageBox);
    m_packagePath->setObjectName(QStringLiteral("PackagePath"));
    m_packagePath->setPlaceholderText(tr("A folder with manifest.json or a .zip package: type, drop or choose it"));
    auto *folderButton = new QPushButton(tr("Folder..."), packageBox);
    auto *zipButton = new QPushButton(tr("Zip..."), packageBox);
    pathRow->addWidget(m_packagePath, 1);
    pathRow->addWidget(folderButton);
    pathRow->addWidget(zipButton);
    // Drops are taken on the whole page, not just the path field; dragEnterEvent and dropEvent
    // decide which ones count.
    setAcceptDrops(true);
    packageLayout->addLayout(pathRow);
    m_contents = new QListWidget(packageBox);
    m_contents->setMaximumHeight(130);
    packageLayout->addWidget(m_contents);
    layout->addWidget(packageBox);

    auto *optionsBox = new QGroupBox(tr("Before programming"), this);
    auto *optionsRow = new QHBoxLayout(optionsBox);
    m_norErase = new QCheckBox(tr("NOR erase before programming"), optionsBox);
    m_eonTest = new QCheckBox(tr("EON test before programming"), optionsBox);
    // The boot loader's rate: its own 921600 unless the board's bridge cannot take it.
    m_baud = new QComboBox(optionsBox);
    m_baud->setObjectName(QStringLiteral("BootBaud"));
    // Each item's data holds the rate as an int, and start reads it back through currentData, so
    // the text and the data must stay the same number; the first entry is the one selected when
    // the page opens.
    for (const int rate : {921600, 460800, 230400, 115200})
        m_baud->addItem(QString::number(rate), rate);
    optionsRow->addWidget(m_norErase);
    optionsRow->addWidget(m_eonTest);
    optionsRow->addWidget(new QLabel(tr("Boot loader rate:"), optionsBox));
    optionsRow->addWidget(m_baud);
    optionsRow->addStretch(1);
    layout->addWidget(optionsBox);

    auto *runRow = new QHBoxLayout;
    m_start = new QPushButton(tr("Start"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    runRow->addWidget(m_start);
    runRow->addWidget(m_cancel);
    runRow->addWidget(m_progress, 1);
    layout->addLayout(runRow);
    m_step = new QLabel(this);
    m_step->setObjectName(QStringLiteral("FlashStep"));
    m_step->setWordWrap(true);
    layout->addWidget(m_step);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("FlashVerdict"));
    QFont big = m_verdict->font();
    big.setBold(true);
    m_verdict->setFont(big);
    layout->addWidget(m_verdict);
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    // Past 5000 lines the oldest ones are dropped, so a long run cannot grow the log without
    // limit.
    m_log->setMaximumBlockCount(5000);
    layout->addWidget(m_log, 1);

    // Settings are loaded before the toggled signals are connected, so filling the boxes here
    // cannot write the same values straight back.
    loadSettings();
    connect(m_norErase, &QCheckBox::toggled, this, &cFlashPage::storeSettings);
    connect(m_eonTest, &QCheckBox::toggled, this, &cFlashPage::storeSettings);
    connect(folderButton, &QPushButton::clicked, this, &cFlashPage::browseFolder);
    connect(zipButton, &QPushButton::clicked, this, &cFlashPage::browseZip);
    // Editing finishes on Enter and also on focus loss; comparing with m_loadedPath keeps a focus
    // change from reloading the same package, and an empty field is ignored.
    connect(m_packagePath, &QLineEdit::editingFinished, this, [this] {
        const QString typed = m_packagePath->text().trimmed();
        if (!typed.isEmpty() && typed != m_loadedPath)
            loadPackage(typed);
    });
    connect(m_start, &QPushButton::clicked, this, &cFlashPage::start);
    connect(m_cancel, &QPushButton::clicked, this, &cFlashPage::cancel);
    // A device appearing or vanishing changes whether Start may be enabled.
    connect(m_ports, &cPortSelector::hasContent, this, [this](bool) { updateButtons(); });
    // The job reports from its own thread: queued into the page.
    connect(m_job, &cFlashJob::progress, this, &cFlashPage::onProgress, Qt::QueuedConnection);
    connect(m_job, &cFlashJob::logLine, this, &cFlashPage::onLogLine, Qt::QueuedConnection);
    connect(m_job, &cFlashJob::step, m_step, &QLabel::setText, Qt::QueuedConnection);
    connect(m_job, &cFlashJob::finished, this, &cFlashPage::onFinished, Qt::QueuedConnection);
    // Start begins disabled because no package is loaded yet.
    updateButtons();
}

cFlashPage::~cFlashPage()
{
    // The job is stopped and waited for before m_package is deleted, because start gave the job
    // that pointer.
    m_job->cancel();
    m_job->wait();
    delete m_package;
}

void cFlashPage::loadSettings()
{
    // The plug-in's own settings, as the settings dialog keeps them.
    QSettings *s = pluginSettings();
    // Blocks the toggled signals so setting the boxes here does not call storeSettings and rewrite
    // what was just read.
    const QSignalBlocker a(m_norErase), b(m_eonTest);
    // sync picks up values written to the stored settings since the last read, for example by the
    // plug-in settings dialog.
    if (s)
        s->sync();
    // A missing key, or no settings at all, leaves the box checked. storeSettings writes the
    // strings "1" and "0", which toBool reads back as true and false.
    m_norErase->setChecked(s ? s->value(QLatin1String(kNorErase), true).toBool() : true);
    m_eonTest->setChecked(s ? s->value(QLatin1String(kEonTest), true).toBool() : true);
}

// Each time the window becomes active with no run going, the boxes are reloaded; during a run they
// keep the values the run started with.
void cFlashPage::changeEvent(QEvent *event)
{
    // Back from the Plugin settings dialog (or another window).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isRunning())
        loadSettings();
    QWidget::changeEvent(event);
}

// Entering the page reloads the settings unless a run is going, and starts the port scan. Leaving
// stops the scan only when no run is going, because start already stopped it for the run.
void cFlashPage::setActive(bool active)
{
    m_active = active;
    if (active && !isRunning())
        loadSettings();
    if (active)
        m_ports->startScan();
    else if (!isRunning())
        m_ports->stopScan();
}

bool cFlashPage::isRunning() const
{
    return m_job->running();
}

// The buttons are refreshed because the chosen device decides whether Start is enabled; the return
// value is what the selector reports.
bool cFlashPage::selectDevice(const QString &idOrPath)
{
    const bool ok = m_ports->selectDevice(idOrPath);
    updateButtons();
    return ok;
}

bool cFlashPage::loadPackage(const QString &path)
{
    // A package cannot change under a running job, so this returns false without touching the
    // page.
    if (isRunning())
        return false;
    m_contents->clear();
    m_packagePath->setText(path);
    // Recorded before loading, even when the load then fails, so the path-field handler does not
    // retry the same path on every focus change.
    m_loadedPath = path;
    QString error;
    if (!QFileInfo::exists(path))
        error = tr("%1 does not exist").arg(path);
    // The existence check runs first so a missing path gets its own message; load runs only when
    // that check passed, and on failure it fills error itself.
    m_packageOk = error.isEmpty() && m_package->load(path, &error);
    if (m_packageOk) {
        m_contents->addItems(m_package->describe());
        m_verdict->clear();
        m_verdict->setStyleSheet(QString());
    } else {
        m_contents->addItem(error);
        m_verdict->setText(tr("The package cannot be used: %1").arg(error));
        m_verdict->setStyleSheet(QStringLiteral("color: #cf222e;"));
    }
    updateButtons();
    return m_packageOk;
}

void cFlashPage::browseFolder()
{
    // The dialog opens at the current path text; cancelling returns an empty string, which loads
    // nothing.
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Firmware package folder"), m_packagePath->text());
    if (!dir.isEmpty())
        loadPackage(dir);
}

void cFlashPage::browseZip()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Firmware package"), m_packagePath->text(),
                                                      tr("Zip packages (*.zip);;All files (*)"));
    if (!file.isEmpty())
        loadPackage(file);
}

void cFlashPage::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a single local file or folder is accepted, and nothing while a run is going; anything
    // else leaves the drop refused.
    if (!isRunning() && urls.size() == 1 && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void cFlashPage::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // The same check is repeated here, and loadPackage itself refuses while a run is going.
    if (urls.size() == 1 && urls.first().isLocalFile()) {
        event->acceptProposedAction();
        loadPackage(urls.first().toLocalFile());
    }
}

void cFlashPage::storeSettings()
{
    if (QSettings *s = pluginSettings()) {
        // Stored as the strings "1" and "0". Both boxes are written on every toggle of either one,
        // and sync flushes them so other readers of these settings see the change.
        s->setValue(QLatin1String(kNorErase), m_norErase->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        s->setValue(QLatin1String(kEonTest), m_eonTest->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        s->sync();
    }
}

void cFlashPage::start()
{
    // Does nothing unless a package loaded and no run is going, even when called directly as a
    // slot.
    if (isRunning() || !m_packageOk)
        return;
    const port::sIODevice dev = m_ports->currentDevice();
    if (dev.id.isEmpty()) {
        m_verdict->setText(tr("Choose a device first."));
        return;
    }
    // What the run uses is what the settings hold now; the boxes show it.
    loadSettings();
    m_ports->stopScan();   // the scanner must not probe the port while it is programmed
    m_log->clear();
    m_progress->setValue(0);
    m_step->setText(tr("Starting..."));
    m_verdict->clear();
    // The job receives the package pointer, which stays owned by the page; updateButtons then sets
    // the controls by what running() reports.
    m_job->start(dev, m_package, quint32(m_baud->currentData().toUInt()));
    updateButtons();
}

void cFlashPage::cancel()
{
    if (!isRunning())
        return;
    // Only asks the job to stop; the verdict and the controls change when its finished signal
    // reaches onFinished.
    m_job->cancel();
    m_step->setText(tr("Cancelling..."));
}

// Keeps the larger of the bar's value and the report: with the bar at 40 and a late report of 35,
// the bar stays at 40.
void cFlashPage::onProgress(int percent)
{
    // The job's percentage only goes forward; the bar follows it.
    m_progress->setValue(qMax(m_progress->value(), percent));
}

void cFlashPage::onLogLine(const QString &text)
{
    // The protocol lines stay here, for whoever needs them; the step line
    // above says what happens in plain words.
    m_log->appendPlainText(text);
}

void cFlashPage::onFinished(int status)
{
    // Waits on the job before its deviceState and verdict are read.
    m_job->wait();
    const QString state = m_job->deviceState();
    // Ok fills the bar and shows the job's verdict. Cancelled shows the device state, or a warning
    // when the job gave none. Any other status shows the verdict, with the device state on a
    // second line when there is one.
    if (status == cFlashJob::Ok) {
        m_progress->setValue(100);
        m_verdict->setText(m_job->verdict());
        m_verdict->setStyleSheet(QStringLiteral("color: #1a7f37;"));
    } else if (status == cFlashJob::Cancelled) {
        m_verdict->setText(state.isEmpty() ? tr("Cancelled: the device may hold no usable firmware until it is programmed again.")
                                           : tr("Cancelled: %1").arg(state));
        m_verdict->setStyleSheet(QStringLiteral("color: #9a6700;"));
    } else {
        m_verdict->setText(state.isEmpty() ? m_job->verdict() : QStringLiteral("%1\n%2").arg(m_job->verdict(), state));
        m_verdict->setStyleSheet(QStringLiteral("color: #cf222e;"));
    }
    // The scan resumes and the controls unlock before listeners to finished see the status.
    m_ports->startScan();
    updateButtons();
    emit finished(status);
}

void cFlashPage::updateButtons()
{
    const bool running = isRunning();
    // Start needs all three: no run, a usable package and a device with an id. While a run is
    // going, the path field turns read-only instead of disabled.
    m_start->setEnabled(!running && m_packageOk && !m_ports->currentDevice().id.isEmpty());
    m_cancel->setEnabled(running);
    m_norErase->setEnabled(!running);
    m_eonTest->setEnabled(!running);
    m_baud->setEnabled(!running);
    m_packagePath->setReadOnly(running);
    m_ports->setEnabled(!running);
}
