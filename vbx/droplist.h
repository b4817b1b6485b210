#pragma once
// The in-place editor of a value row: a drop-down list of the row's choices
// (its list, the special values while allowed, a picker entry) that also
// takes typed text, a restore button, and the row's button editor.
#include "vbx/vbx_global.h"

#include <QComboBox>
#include <QPointer>
#include <QVariant>
#include <QVector>

class QHBoxLayout;
class QToolButton;
class TBaseValue;
class TItem;
class TItemList;

// The combo box inside the drop list: Shift+Esc asks to restore the
// previous value; the tool tip follows the highlighted entry.
class VBX_EXPORT TComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TComboBox(QWidget *parent = nullptr);
    // Makes the combo editable or not; the line edit gets our key filter.
    void setTextEditable(bool editable);

signals:
    void restoreInvoked();

public slots:
    void onHighlight(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isRestoreKey(QKeyEvent *event) const;
};

class VBX_EXPORT TDropList : public QWidget
{
    Q_OBJECT
public:
    TDropList(QWidget *parent, TBaseValue *value);
    ~TDropList() override;

    TBaseValue *value() const { return m_value; }
    // The row is going away: forget it, emit nothing more.
    void detach();
    TComboBox *comboBox() const { return m_combo; }
    QToolButton *restoreButton() const { return m_restore; }
    // Places a button editor's widget at the right end.
    void addButton(QWidget *button);
    // Rebuilds the entries from the row and shows its current text.
    void fill();
    // Selects the entry of (list, item), or none.
    void setCurrentEntry(TItemList *list, TItem *item);
    int entryIndex(TItemList *list, TItem *item) const;
    int pickEntryIndex() const { return m_pickIndex; }
    QString shownText() const { return m_shownText; }

signals:
    void picked(TItemList *list, TItem *item, QVariant value);
    void restoreValueInvoked();

public slots:
    void onPickItem(int index);
    void doPicked(QVariant v);

private slots:
    void commitText();

private:
    struct Entry
    {
        TItemList *list = nullptr;
        TItem *item = nullptr;
    };

    TBaseValue *m_value;
    TComboBox *m_combo;
    QToolButton *m_restore;
    QHBoxLayout *m_layout;
    QVector<Entry> m_entries;
    int m_pickIndex = -1;
    QString m_shownText;
    bool m_filling = false;
};
