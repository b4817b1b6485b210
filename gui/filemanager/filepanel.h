#pragma once
// cFilePanel: one side of the Files page: a root selector, the current path
// (shown and editable), buttons for the path's ancestors, the root and the
// parent folder, the side's view and the Copy / Make dir / Delete buttons.
#include "vkgui_global.h"

#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class VKGUI_EXPORT cFilePanel : public QWidget
{
    Q_OBJECT
public:
    enum eSide { DeviceSide, LocalSide };

    explicit cFilePanel(eSide side, QWidget *parent = nullptr);

    eSide side() const { return m_side; }
    void setView(QWidget *view);
    void setRoots(const QStringList &roots);
    QStringList roots() const;
    QString currentPath() const { return m_path; }
    void setTitle(const QString &title);
    void setActionsEnabled(bool copy, bool mkdir, bool remove);

signals:
    void rootChanged(QString newRoot);
    void copyRequest();
    void mkdirRequest();
    void deleteRequest();

public slots:
    void setCurrentPath(QString newPath);
    void clearPanel();
    void rootSlot();
    void cdupSlot();
    void pathSlot(QAction *action);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QString shown(const QString &path) const;

    eSide m_side;
    QLabel *m_title;
    QComboBox *m_rootSelector;
    QLineEdit *m_currentPath;
    QToolButton *m_pathsButton;
    QMenu *m_pathsMenu;
    QToolButton *m_rootButton;
    QToolButton *m_cdupButton;
    QPushButton *m_copyButton;
    QPushButton *m_mkdirButton;
    QPushButton *m_deleteButton;
    QVBoxLayout *m_layout;
    QString m_path, m_root, m_parent;
};
