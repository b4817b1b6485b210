/*
 * Builds a modal prompt for a test script's question, in one of two forms chosen by whether fixed
 * answers are given: rows of exclusive answer buttons per asked value, or line edits prefilled
 * from QSettings. values() returns one string per asked name, in order: the script's answer text
 * for button rows, or the typed text for edits. remember() stores edit values under a key built
 * from the question text and the name, so the same question comes back prefilled.
 */
#include "testrunner/userdialog.h"

#include "testrunner/devicetexts.h"
#include "vkbase/text1251.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// With no answers this builds the line-edit form.
cUserDialog::cUserDialog(const QString &title, const QString &text, const QStringList &names, QWidget *parent)
    : cUserDialog(title, text, names, QStringList(), parent)
{
}

cUserDialog::cUserDialog(const QString &title, const QString &text, const QStringList &names,
                         const QStringList &answers, QWidget *parent)
    : QDialog(parent), m_text(text), m_names(names), m_answers(answers)
{
    build(title, text);
}

void cUserDialog::build(const QString &title, const QString &text)
{
    const bool choice = !m_answers.isEmpty();
    setWindowTitle(choice ? tr("Question") : tr("Input values"));
    setObjectName(QStringLiteral("userDialog"));
    auto *layout = new QVBoxLayout(this);
    // The label shows the title, and its tooltip keeps the raw, unconverted question text.
    m_label = new QLabel(tr("Test: %1").arg(deviceText(title)), this);
    m_label->setToolTip(text);
    QFont f = m_label->font();
    f.setBold(true);
    m_label->setFont(f);
    layout->addWidget(m_label);
    // The question itself is what the operator has to answer: keep it in view.
    auto *question = new QLabel(deviceText(text), this);
    question->setObjectName(QStringLiteral("questionText"));
    question->setWordWrap(true);
    layout->addWidget(question);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_form = new QFormLayout();
    QDialogButtonBox *buttons = nullptr;
    if (choice) {
        // One row of buttons per value. A lone value is answered by its
        // button; several are answered together with OK once each has one.
        const bool lone = m_names.size() == 1;
        for (int v = 0; v < m_names.size(); ++v) {
            auto *row = new QHBoxLayout();
            auto *group = new QButtonGroup(this);
            group->setExclusive(true);
            for (int a = 0; a < m_answers.size(); ++a) {
                // An answer without a translation reads as a button label: "yes" shows "Yes".
                QString label = deviceText(m_answers.at(a));
                // Only answers that deviceText returned unchanged get a capital first letter;
                // translated labels are left as they are.
                if (label == m_answers.at(a) && !label.isEmpty())
                    label[0] = label[0].toUpper();
                auto *b = new QPushButton(label, this);
                b->setObjectName(QStringLiteral("answer_%1_%2").arg(v).arg(a));
                b->setAutoDefault(false);
                b->setCheckable(!lone);
                b->setMinimumWidth(90);
                b->setMinimumHeight(36);
                // The button id is the answer's index, so checkedId maps straight back into
                // m_answers.
                group->addButton(b, a);
                row->addWidget(b);
                if (lone)
                    connect(b, &QPushButton::clicked, this, [this, b] {
                        // The button is checked before accepting so that values() finds a checked
                        // id in its group.
                        b->setCheckable(true);
                        b->setChecked(true);
                        accept();
                    });
            }
            row->addStretch(1);
            m_groups << group;
            // The row is labelled with the value's name where it adds something.
            if (lone && m_names.at(v) == title)
                m_form->addRow(row);
            else
                m_form->addRow(deviceText(m_names.at(v)), row);
            // m_ok is assigned only after this loop, and the lambda reads it at click time. It
            // stays null for a lone value, which has no OK button.
            connect(group, &QButtonGroup::idClicked, this, [this] {
                if (!m_ok)
                    return;
                bool all = true;
                for (QButtonGroup *g : m_groups)
                    all = all && g->checkedId() >= 0;
                m_ok->setEnabled(all);
            });
        }
        layout->addLayout(m_form);
        // A lone value is answered by its buttons, so only Cancel is added.
        buttons = new QDialogButtonBox(lone ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                       this);
        m_ok = buttons->button(QDialogButtonBox::Ok);
        if (m_ok) {
            m_ok->setEnabled(false);
            m_ok->setAutoDefault(false);
        }
        // With auto-default off everywhere, no button becomes the dialog's default, so Enter does
        // not pick an answer or confirm.
        buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    } else {
        QSettings s;
        s.beginGroup(QStringLiteral("TestUserData"));
        for (const QString &name : m_names) {
            // A key not stored yet gives an empty edit.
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
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QString cUserDialog::key(const QString &name) const
{
    // Hex encoding the question's 8-bit text gives only the characters 0 to 9 and a to f, so the
    // text cannot add further levels to the key. The slash then places each name under its
    // question's group.
    return QString::fromLatin1(vk::toLocal8(m_text).toHex()) + QLatin1Char('/') + name;
}

QList<QAbstractButton *> cUserDialog::answerButtons(int value) const
{
    // A value index out of range yields an empty list.
    return value >= 0 && value < m_groups.size() ? m_groups.at(value)->buttons() : QList<QAbstractButton *>();
}

QStringList cUserDialog::values() const
{
    QStringList v;
    if (!m_answers.isEmpty()) {
        // The script's own answer text, whatever the buttons show.
        for (QButtonGroup *g : m_groups)
            v << (g->checkedId() >= 0 ? m_answers.value(g->checkedId()) : QString());
        return v;
    }
    for (QLineEdit *e : m_edits)
        v << e->text();
    return v;
}

void cUserDialog::remember() const
{
    // A choice is never offered pre-selected: the operator has to look each time.
    if (!m_answers.isEmpty())
        return;
    QSettings s;
    s.beginGroup(QStringLiteral("TestUserData"));
    // m_edits is built in the same order as m_names, one edit per name, so index i pairs a name
    // with its edit.
    for (int i = 0; i < m_names.size(); ++i)
        s.setValue(key(m_names.at(i)), m_edits.at(i)->text());
    s.endGroup();
}
