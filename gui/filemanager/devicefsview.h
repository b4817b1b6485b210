#pragma once
// cDeviceFSView: the device side's table. It keeps the current device
// directory, asks the worker to list it, and turns double-clicks, keys,
// the context menu and drops of local files into requests for the window.
#include "vkgui_global.h"

#include <QTableView>

class cDeviceFSModel;

class VKGUI_EXPORT cDeviceFSView : public QTableView
{
    Q_OBJECT
public:
    explicit cDeviceFSView(QWidget *parent = nullptr);

    cDeviceFSModel *deviceModel() const { return m_model; }
    QString currentDir() const { return m_dir; }
    // Goes back to a directory without listing it (a failed change).
    void restoreDir(const QString &dir);
    // The selected rows as full device paths.
    void selection(QStringList *files, QStringList *dirs) const;
    bool hasSelection() const;

signals:
    void dirChanged(QString newDir);
    void operationFinished(int code);
    void dirChangeRequest(QString newDir);
    void copyRequest();
    void deleteRequest();
    void mkdirRequest();
    // Local files dropped onto the device side.
    void dropRequest(QStringList localPaths);
    void selectionChangedSignal();

public slots:
    void setRoot(QString root, bool run);
    void setRoot(QString root);
    void doubleClickedSlot(const QModelIndex &index);
    // Name stretches, size and date fit their contents.
    void fitColumns();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    QString parentDir() const;

    cDeviceFSModel *m_model;
    QString m_dir;
    QAction *m_copyAction;
    QAction *m_deleteAction;
};
