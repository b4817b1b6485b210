/*
 * Shows the model's rows in a row-selecting table and turns user input into signals. Double-click
 * or Enter on a folder, and Backspace, ask for a directory change. F5, F7, F8/Delete and the
 * context menu ask for copy, make-dir and delete, and drops of local files from elsewhere become
 * dropRequest. The current directory changes only through setRoot, which records the path,
 * announces it and asks the model's runner to list it, or through restoreDir, which records
 * without listing. The runner's operationFinished is passed straight on as the view's own signal.
 */
#include "filemanager/devicefsview.h"

#include "devicefs/devicefsrunner.h"
#include "devicefs/listingparser.h"
#include "filemanager/devicefsmodel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {
// Local files among the dropped URLs.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    // Null data or data without URLs gives an empty list, and non-local URLs are skipped, so a
    // drag of web links alone is never accepted.
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &u : mime->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    return paths;
}
} // namespace

cDeviceFSView::cDeviceFSView(QWidget *parent) : QTableView(parent), m_model(new cDeviceFSModel(this))
{
    setObjectName(QStringLiteral("deviceFilesView"));
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    // Rows are six pixels taller than one line of the font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    m_copyAction = new QAction(tr("Copy selected"), this);
    m_copyAction->setShortcut(Qt::Key_F5);
    m_deleteAction = new QAction(tr("Delete selected"), this);
    m_deleteAction->setShortcut(QKeySequence::Delete);
    connect(m_copyAction, &QAction::triggered, this, &cDeviceFSView::copyRequest);
    connect(m_deleteAction, &QAction::triggered, this, &cDeviceFSView::deleteRequest);

    // A signal-to-signal connection: the runner's result code reaches listeners of the view
    // unchanged.
    connect(m_model->runner(), &cDeviceFSRunner::operationFinished, this, &cDeviceFSView::operationFinished);
    connect(this, &QAbstractItemView::doubleClicked, this, &cDeviceFSView::doubleClickedSlot);
    fitColumns();
}

void cDeviceFSView::setRoot(QString root, bool run)
{
    // Device paths are kept absolute: "nand" becomes "/nand".
    if (!root.startsWith(QLatin1Char('/')))
        root.prepend(QLatin1Char('/'));
    m_dir = root;
    // dirChanged goes out before the listing is requested, and even when run is false.
    emit dirChanged(root);
    if (run)
        m_model->runner()->readDir(root);
}

void cDeviceFSView::setRoot(QString root)
{
    setRoot(root, true);
}

void cDeviceFSView::restoreDir(const QString &dir)
{
    m_dir = dir;
    emit dirChanged(dir);
}

void cDeviceFSView::doubleClickedSlot(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The clicked cell can be in any column, so the directory flag and name are read from column 0
    // of its row.
    const QModelIndex name = m_model->index(index.row(), 0);
    // Files open nothing: copying is an explicit request.
    if (!name.data(cDeviceFSModel::IsDirRole).toBool())
        return;
    // Only a request is emitted; m_dir stays as it is until setRoot or restoreDir is called.
    emit dirChangeRequest(devicefs::joinPath(m_dir, name.data().toString()));
}

void cDeviceFSView::fitColumns()
{
    QHeaderView *h = horizontalHeader();
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    // Any column after the third is hidden; the size and date columns fit their contents.
    for (int c = 1; c < m_model->columnCount(); ++c) {
        if (c <= 2) {
            h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
            setColumnHidden(c, false);
        } else {
            setColumnHidden(c, true);
        }
    }
}

void cDeviceFSView::selection(QStringList *files, QStringList *dirs) const
{
    if (!selectionModel())
        return;
    // selectedRows(0) gives one index per fully selected row, on the name column that holds the
    // path and flag roles. Results are appended to whatever the two lists already hold, so both
    // pointers must be non-null.
    for (const QModelIndex &i : selectionModel()->selectedRows(0)) {
        const QString path = i.data(cDeviceFSModel::PathRole).toString();
        if (path.isEmpty())
            continue;
        if (i.data(cDeviceFSModel::IsDirRole).toBool())
            dirs->append(path);
        else
            files->append(path);
    }
}

bool cDeviceFSView::hasSelection() const
{
    return selectionModel() && !selectionModel()->selectedRows(0).isEmpty();
}

QString cDeviceFSView::parentDir() const
{
    // "/nand/logs" gives "/nand", while "/nand" gives an empty string because its only slash is at
    // index 0, so Backspace does nothing at the first level.
    const int slash = m_dir.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : m_dir.left(slash);
}

void cDeviceFSView::contextMenuEvent(QContextMenuEvent *event)
{
    // With nothing selected no menu opens at all.
    if (!hasSelection())
        return;
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.addAction(m_deleteAction);
    menu.exec(event->globalPos());
}

void cDeviceFSView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F5:
        emit copyRequest();
        return;
    case Qt::Key_F7:
        emit mkdirRequest();
        return;
    case Qt::Key_F8:
    case Qt::Key_Delete:
        emit deleteRequest();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts like a double-click on the current cell.
        doubleClickedSlot(currentIndex());
        return;
    case Qt::Key_Backspace:
        if (!parentDir().isEmpty())
            emit dirChangeRequest(parentDir());
        return;
    default:
        // Other keys keep the table's own navigation and selection handling.
        QTableView::keyPressEvent(event);
    }
}

void cDeviceFSView::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags started from this view are refused, so its own rows cannot be dropped back onto it.
    if (event->source() != this && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void cDeviceFSView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void cDeviceFSView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (event->source() == this || paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The drop is reported as a copy, whatever action the source proposed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dropRequest(paths);
}

void cDeviceFSView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Emitted after the base class has updated the selection, so handlers read the new state.
    emit selectionChangedSignal();
}
