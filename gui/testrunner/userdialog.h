#pragma once
// Asks the operator for the values a test script wants.
#include "vkgui_global.h"

#include <QDialog>
#include <QStringList>

class QFormLayout;
class QLabel;
class QLineEdit;

class VKGUI_EXPORT cUserDialog : public QDialog
{
    Q_OBJECT
public:
    cUserDialog(const QString &title, const QString &text, const QStringList &names, QWidget *parent = nullptr);
    QStringList values() const;
    // Stores the entered values as the next defaults for this question.
    void remember() const;
    QList<QLineEdit *> edits() const { return m_edits; }

private:
    QString key(const QString &name) const;
    QString m_text;
    QStringList m_names;
    QLabel *m_label;
    QFormLayout *m_form;
    QList<QLineEdit *> m_edits;
};
