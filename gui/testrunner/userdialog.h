#pragma once
// Asks the operator for the values a test script wants: free text in a line
// edit each, or, when the script names the answers, one button per answer.
#include "vkgui_global.h"

#include <QDialog>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class VKGUI_EXPORT cUserDialog : public QDialog
{
    Q_OBJECT
public:
    cUserDialog(const QString &title, const QString &text, const QStringList &names, QWidget *parent = nullptr);
    // answers: each value is one of these, offered as buttons (shown through
    // `shown`, which maps a script's text to the one to display). No answer
    // is chosen in advance: the operator has to look and press one.
    cUserDialog(const QString &title, const QString &text, const QStringList &names, const QStringList &answers,
                QWidget *parent = nullptr);
    QStringList values() const;
    // Stores the entered values as the next defaults for this question (free text only).
    void remember() const;
    QList<QLineEdit *> edits() const { return m_edits; }
    // The answer buttons of each value, in answer order (choice questions only).
    QList<QAbstractButton *> answerButtons(int value = 0) const;

private:
    void build(const QString &title, const QString &text);
    QString key(const QString &name) const;
    QString m_text;
    QStringList m_names;
    QStringList m_answers;
    QLabel *m_label = nullptr;
    QFormLayout *m_form = nullptr;
    QList<QLineEdit *> m_edits;
    QList<QButtonGroup *> m_groups;
    QPushButton *m_ok = nullptr;
};
