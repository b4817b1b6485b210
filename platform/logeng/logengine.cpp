#include "logeng/logengine.h"
#include "logeng/logwidget.h"
#include "vkbase/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMap>
#include <QMutex>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>

namespace {

const char *levelName(int level)
{
    switch (level) {
    case 0: return "TRACE";
    case 1: return "NOTIFY";
    case 2: return "WARNING";
    case 3: return "ERROR";
    case 4: return "DEBUG";
    default: return "?";
    }
}

struct sPending
{
    QString text;
    int level;
    QDateTime time;
    QString group;
};

class cLogEngine : public iLogEngine
{
public:
    cLogEngine()
    {
        m_toStderr = qgetenv("VESKA_LOG_STDERR") == "1";
        if (QCoreApplication::instance())
            moveToThread(QCoreApplication::instance()->thread());
        m_models.insert(QStringLiteral("ALL"), makeModel());
        openSessionLog();
    }

    ~cLogEngine() override
    {
        qDeleteAll(m_models);
    }

    void addMessage(const QString &text, int level, const QDateTime &time, const QString &group,
                    const QString &subGroup) override
    {
        Q_UNUSED(subGroup)
        const QString g = group.isEmpty() ? QStringLiteral("LOCAL") : group;
        const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                    .arg(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                         QLatin1String(levelName(level)), g, text)
                                    .toUtf8();
        {
            QMutexLocker l(&m_fileMutex);
            if (m_file.isOpen()) {
                m_file.write(line);
                m_file.flush();
            }
            if (m_toStderr) {
                fwrite(line.constData(), 1, size_t(line.size()), stderr);
                fflush(stderr);
            }
        }
        bool schedule = false;
        {
            QMutexLocker l(&m_pendingMutex);
            // A burst from a runaway worker must not eat memory before the GUI catches up.
            if (m_pending.size() < kMaxRows * 2)
                m_pending.append({text, level, time, g});
            schedule = !m_scheduled;
            m_scheduled = true;
        }
        if (schedule)
            QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    QAbstractItemModel *model(const QString &group, const QString &subGroup) override
    {
        Q_UNUSED(subGroup)
        return m_models.value(group.isEmpty() ? QStringLiteral("ALL") : group, nullptr);
    }

    QAbstractItemModel *groupModel(const QString &group) override { return m_models.value(group, nullptr); }

    int maxRows() const override { return kMaxRows; }
    QString sessionLogPath() const override { return m_file.fileName(); }

    void sync() override
    {
        if (QThread::currentThread() == thread())
            deliver();
    }

private:
    static constexpr int kMaxRows = 5000;

    QStandardItemModel *makeModel()
    {
        auto *m = new QStandardItemModel(0, 4);
        m->moveToThread(thread());
        m->setHorizontalHeaderLabels({QCoreApplication::translate("iLogEngine", "Time"), QCoreApplication::translate("iLogEngine", "Level"),
                                      QCoreApplication::translate("iLogEngine", "Group"), QCoreApplication::translate("iLogEngine", "Message")});
        return m;
    }

    void openSessionLog()
    {
        QDir dir(vk::logDir());
        if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
            return;
        m_file.setFileName(dir.absoluteFilePath(
            QStringLiteral("session_%1_%2.log")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")))
                .arg(QCoreApplication::applicationPid())));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            m_file.setFileName(QString());
    }

    void append(QStandardItemModel *m, const sPending &p)
    {
        QList<QStandardItem *> row;
        row << new QStandardItem(p.time.toString(QStringLiteral("hh:mm:ss.zzz")))
            << new QStandardItem(QString::fromLatin1(levelName(p.level)))
            << new QStandardItem(p.group) << new QStandardItem(p.text);
        for (auto *it : row)
            it->setEditable(false);
        if (p.level == ERROR)
            row.last()->setForeground(Qt::darkRed);
        else if (p.level == WARNING)
            row.last()->setForeground(QColor(0x9a, 0x60, 0x00));
        m->appendRow(row);
        if (m->rowCount() > kMaxRows)
            m->removeRows(0, m->rowCount() - kMaxRows);
    }

    void deliver()
    {
        QList<sPending> batch;
        {
            QMutexLocker l(&m_pendingMutex);
            batch.swap(m_pending);
            m_scheduled = false;
        }
        for (const sPending &p : batch) {
            auto *all = m_models.value(QStringLiteral("ALL"));
            append(all, p);
            QStandardItemModel *gm = m_models.value(p.group, nullptr);
            if (!gm) {
                gm = makeModel();
                m_models.insert(p.group, gm);
                append(gm, p);
                emit newGroup(p.group);
            } else {
                append(gm, p);
            }
            emit messageAdded(p.text, p.level, p.group);
        }
    }

    QMap<QString, QStandardItemModel *> m_models;
    QMutex m_pendingMutex;
    QList<sPending> m_pending;
    bool m_scheduled = false;
    QMutex m_fileMutex;
    QFile m_file;
    bool m_toStderr = false;
};

QMutex g_engineMutex;
cLogEngine *g_engine = nullptr;

} // namespace

namespace logs {

iLogEngine *get()
{
    QMutexLocker l(&g_engineMutex);
    if (!g_engine)
        g_engine = new cLogEngine();
    return g_engine;
}

void release()
{
    QMutexLocker l(&g_engineMutex);
    delete g_engine;
    g_engine = nullptr;
}

void local(const QString &text, int level)
{
    get()->addMessage(text, level, QDateTime::currentDateTime(), QStringLiteral("LOCAL"), QStringLiteral("LOCAL"));
}

} // namespace logs

cLogWidget::cLogWidget(QWidget *parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    l->addWidget(m_tabs);
}

int cLogWidget::addPage(const QString &title, QAbstractItemModel *model)
{
    auto *view = new QTableView(m_tabs);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 100);
    view->setColumnWidth(1, 70);
    view->setColumnWidth(2, 70);
    // Follow new messages unless the user scrolled away from the bottom.
    connect(model, &QAbstractItemModel::rowsInserted, view, [view] {
        auto *bar = view->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 2)
            view->scrollToBottom();
    });
    return m_tabs->addTab(view, title);
}

int cLogWidget::pageCount() const { return m_tabs->count(); }
QString cLogWidget::pageTitle(int index) const { return m_tabs->tabText(index); }
