#include "testrunner/userdialog.h"

#include "vkbase/text1251.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

cUserDialog::cUserDialog(const QString &title, const QString &text, const QStringList &names, QWidget *parent)
    : QDialog(parent), m_text(text), m_names(names)
{
    setWindowTitle(tr("Input values"));
    setObjectName(QStringLiteral("userDialog"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Test: %1").arg(title), this);
    m_label->setToolTip(text);
    QFont f = m_label->font();
    f.setBold(true);
    m_label->setFont(f);
    layout->addWidget(m_label);
    // The question itself is what the operator has to answer: keep it in view.
    auto *question = new QLabel(text, this);
    question->setObjectName(QStringLiteral("questionText"));
    question->setWordWrap(true);
    layout->addWidget(question);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_form = new QFormLayout();
    QSettings s;
    s.beginGroup(QStringLiteral("TestUserData"));
    for (const QString &name : names) {
        auto *edit = new QLineEdit(s.value(key(name)).toString(), this);
        m_form->addRow(name, edit);
        m_edits << edit;
    }
    s.endGroup();
    // Typing replaces the remembered value; it stays when the operator just confirms.
    if (!m_edits.isEmpty()) {
        m_edits.first()->setFocus();
        m_edits.first()->selectAll();
    }
    layout->addLayout(m_form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QString cUserDialog::key(const QString &name) const
{
    return QString::fromLatin1(vk::toLocal8(m_text).toHex()) + QLatin1Char('/') + name;
}

QStringList cUserDialog::values() const
{
    QStringList v;
    for (QLineEdit *e : m_edits)
        v << e->text();
    return v;
}

void cUserDialog::remember() const
{
    QSettings s;
    s.beginGroup(QStringLiteral("TestUserData"));
    for (int i = 0; i < m_names.size(); ++i)
        s.setValue(key(m_names.at(i)), m_edits.at(i)->text());
    s.endGroup();
}
