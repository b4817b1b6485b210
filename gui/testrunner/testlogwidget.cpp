/*
 * A dialog with three read-only, non-wrapping text tabs (short, detailed and extra log), filled by
 * setTexts, and a Save button that writes all three tabs into one text file. setTexts stores the
 * raw texts apart from the header, so saveTo can write the header only once. proposedPath and
 * saveCurrentLog remember the folder of the last successful save under the setting
 * TestMainWindow/ResultsFolder.
 */
#include "testrunner/testlogwidget.h"

#include "vkbase/text1251.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

cTestLogWidget::cTestLogWidget(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Test results"));
    setObjectName(QStringLiteral("testLogWidget"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    auto make = [this](const char *name) {
        auto *e = new QPlainTextEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        return e;
    };
    m_short = make("shortTextEdit");
    m_long = make("longTextEdit");
    m_stat = make("statLog");
    m_tabs->addTab(m_short, tr("Short log"));
    m_tabs->addTab(m_long, tr("Detailed log"));
    m_tabs->addTab(m_stat, tr("Extra log"));
    layout->addWidget(m_tabs);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *save = new QPushButton(tr("Save"), this);
    auto *close = new QPushButton(tr("Close"), this);
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &cTestLogWidget::saveCurrentLog);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void cTestLogWidget::setTexts(const QString &statistics, const QString &shortLog, const QString &detailedLog)
{
    // The three-text form is the four-text form with an empty header.
    setTexts(QString(), statistics, shortLog, detailedLog);
}

void cTestLogWidget::setTexts(const QString &header, const QString &statistics, const QString &shortLog,
                              const QString &detailedLog)
{
    m_header = header;
    m_statText = statistics;
    m_shortText = shortLog;
    m_longText = detailedLog;
    // Each tab shows the header in front of its own text, while the raw parts are stored
    // separately for saving.
    m_stat->setPlainText(header + statistics);
    m_short->setPlainText(header + shortLog);
    m_long->setPlainText(header + detailedLog);
}

bool cTestLogWidget::saveTo(const QString &path, QString *error) const
{
    // All results in one file a reader can take in order: what ran, then
    // each tab under its own title.
    QString text = m_header;
    // Sections are written in tab order, so the statistics come last even though setTexts takes
    // them first.
    const QList<QPair<QPlainTextEdit *, QString>> parts{{m_short, m_shortText}, {m_long, m_longText},
                                                       {m_stat, m_statText}};
    for (const auto &p : parts) {
        const QString title = m_tabs->tabText(m_tabs->indexOf(p.first));
        text += QStringLiteral("==== %1 ====\n").arg(title);
        // A null stored text, which means setTexts was never called, falls back to what the editor
        // shows; a set but empty text is written as empty.
        const QString body = p.second.isNull() ? p.first->toPlainText() : p.second;
        text += body;
        // Each section ends in a newline plus one blank line: both "x" and "x\n" become "x\n\n".
        if (!body.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = f.errorString();
        return false;
    }
    // The text is converted with vk::toLocal8 before it is written.
    f.write(vk::toLocal8(text));
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

QString cTestLogWidget::proposedPath() const
{
    QString folder = QSettings().value(QStringLiteral("TestMainWindow/ResultsFolder")).toString();
    // A remembered folder that no longer exists falls back to the home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name = m_suggested.isEmpty() ? QStringLiteral("test-results.txt") : m_suggested;
    return QDir(folder).filePath(name);
}

void cTestLogWidget::saveCurrentLog()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("File name"), proposedPath(),
                                                      tr("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    QString error;
    if (!saveTo(path, &error)) {
        QMessageBox::warning(this, windowTitle(), tr("Cannot write %1: %2").arg(path, error));
        return;
    }
    // The folder is remembered only after a save succeeded.
    QSettings().setValue(QStringLiteral("TestMainWindow/ResultsFolder"), QFileInfo(path).absolutePath());
}
