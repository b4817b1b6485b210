/*
 * Builds the production test page: a tab widget holding a bench and a history view that share one
 * record store, opened from the configured target at construction. Switching tabs saves the chosen
 * view in the settings and makes the history view search again, and the constructor restores that
 * view. Once shown, the page filters close events of its top-level window; while the bench has
 * busy runs it asks before closing and then stops them. The destructor deletes the bench before
 * the store member is released.
 */
#include "pagelib/devicetestpages.h"

#include "historyview.h"
#include "prodbench.h"
#include "records/recordstore.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

// A plain page with only a title and a fixed line of text.
cDeviceContainerTest::cDeviceContainerTest(QWidget *parent)
    : cPlainPage(tr("Tests"), tr("Production test plans will be run here."), parent) {}

// The bench and history view take the page as parent; the store is owned through m_store.
cDeviceTestPage::cDeviceTestPage(QWidget *parent)
    : QWidget(parent), m_store(new records::cRecordStore), m_bench(new cProdBench(this)),
      m_history(new cHistoryView(this)), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("deviceTestPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs->setObjectName(QStringLiteral("deviceTestTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(m_bench, tr("Bench"));
    m_tabs->addTab(m_history, tr("History"));
    layout->addWidget(m_tabs);
    // The History view follows the store: shown again, it shows what is new.
    // The page opens on the view it was left on.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) {
        // Any tab other than history is stored as "bench".
        QSettings().setValue(QStringLiteral("DeviceTestPage/View"),
                             m_tabs->widget(i) == m_history ? QStringLiteral("history") : QStringLiteral("bench"));
        if (m_tabs->widget(i) == m_history)
            m_history->search();
    });
    // An empty target means the configured one. Opening errors are not reported here, but the
    // bench and history still receive the store with the error text.
    openRecords(QString());
    // Switching to history fires currentChanged, because the connection is already made and the
    // bench tab was current. That also runs a search and rewrites the same setting.
    if (QSettings().value(QStringLiteral("DeviceTestPage/View")).toString() == QLatin1String("history"))
        showHistory(true);
}

cDeviceTestPage::~cDeviceTestPage()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    // The runs (and their records) end before the store goes.
    delete m_bench;
    // Cleared so that the event filter's null check sees the bench gone for the rest of the
    // teardown.
    m_bench = nullptr;
}

bool cDeviceTestPage::openRecords(const QString &target, QString *errorOut)
{
    QString error;
    const bool ok = m_store->open(target.isEmpty() ? records::cRecordStore::configuredTarget() : target, &error);
    // The store and the error reach both views even when opening fails; the error text is what
    // leaves the bench unable to start.
    m_bench->setRecords(m_store.get(), error);
    m_history->setStore(m_store.get(), error);
    if (errorOut)
        *errorOut = error;
    return ok;
}

void cDeviceTestPage::showHistory(bool on)
{
    // The casts give both branches of the conditional the common QWidget pointer type.
    m_tabs->setCurrentWidget(on ? static_cast<QWidget *>(m_history) : static_cast<QWidget *>(m_bench));
}

void cDeviceTestPage::setActive(bool active)
{
    // m_active is what isActivePage reports.
    m_active = active;
    // Trackers plugged in while the page is shown appear by themselves.
    m_bench->setScanning(active);
}

void cDeviceTestPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Closing the window during a run asks first (the window is known once shown).
    QWidget *w = window();
    // window() returns the page itself while it has no parent window, and no filter is installed
    // then. When the page moves to another window, the filter moves with it.
    if (w != m_watchedWindow && w != this) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
}

bool cDeviceTestPage::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only on close events of the watched window while a run is busy.
    if (watched == m_watchedWindow && event->type() == QEvent::Close && m_bench && m_bench->anyBusy()) {
        const QString question = tr("Trackers are being tested. Quit anyway? The runs are stopped and recorded "
                                    "as STOPPED.");
        // Uses the bench's confirm callback when one is set, otherwise a Yes/No message box.
        const bool yes = m_bench->confirm ? m_bench->confirm(question)
                                          : QMessageBox::question(this, tr("Quit"), question) == QMessageBox::Yes;
        if (!yes) {
            // Ignoring the event and returning true keeps the window open.
            event->ignore();
            return true;
        }
        // The runs are stopped before the close is allowed to continue.
        m_bench->stopForQuit(3000);
    }
    return QWidget::eventFilter(watched, event);
}
