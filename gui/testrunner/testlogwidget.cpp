#include "testrunner/testlogwidget.h"

#include "vkbase/text1251.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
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
    m_stat->setPlainText(statistics);
    m_short->setPlainText(shortLog);
    m_long->setPlainText(detailedLog);
}

bool cTestLogWidget::saveTo(const QString &path, QString *error) const
{
    const auto *edit = qobject_cast<QPlainTextEdit *>(m_tabs->currentWidget());
    QSaveFile f(path);
    if (!edit || !f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = f.errorString();
        return false;
    }
    f.write(vk::toLocal8(edit->toPlainText()));
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

void cTestLogWidget::saveCurrentLog()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("File name"), QString(), tr("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveTo(path, &error))
        QMessageBox::warning(this, windowTitle(), tr("Cannot write %1: %2").arg(path, error));
}
