#pragma once
// cLocalFSView: this computer's side, a table over a read-only file-system
// model. Device files dropped onto it are asked to be copied here.
#include "vkgui_global.h"

#include <QTableView>

class QFileSystemModel;

class VKGUI_EXPORT cLocalFSView : public QTableView
{
    Q_OBJECT
public:
    explicit cLocalFSView(QWidget *parent = nullptr);

    QString currentDir() const { return m_dir; }
    QStringList selectedPaths() const;
    bool hasSelection() const;
    QFileSystemModel *fsModel() const { return m_model; }

signals:
    void dirChanged(QString newDir);
    void copyRequest();
    // Device paths dropped onto this side.
    void dropRequest(QStringList devicePaths);
    void selectionChangedSignal();

public slots:
    void setRoot(QString root);
    void doubleClicked(const QModelIndex &index);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    QFileSystemModel *m_model;
    QString m_dir;
    QAction *m_copyAction;
};
