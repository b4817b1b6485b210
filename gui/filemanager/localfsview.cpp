/*
 * Shows one folder of this computer in a sortable table over a read-only QFileSystemModel.
 * Double-click, Enter and Backspace move between folders, and each move is reported through
 * dirChanged. Copy requests come from F5 or the context menu. Device paths dragged in from another
 * widget are passed on through dropRequest, and the window decides what to do with both. Selection
 * changes are re-emitted so the window can refresh its actions.
 */
#include "filemanager/localfsview.h"

#include "filemanager/devicefsmodel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace {
// Reads the device model's MIME format as UTF-8 text with one path per line, skipping empty lines.
// A null MIME object or a missing format gives an empty list, which the drag handlers treat as
// refusal.
QStringList devicePaths(const QMimeData *mime)
{
    const QString type = QString::fromLatin1(cDeviceFSModel::MimeType);
    if (!mime || !mime->hasFormat(type))
        return QStringList();
    return QString::fromUtf8(mime->data(type)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

cLocalFSView::cLocalFSView(QWidget *parent) : QTableView(parent), m_model(new QFileSystemModel(this))
{
    setObjectName(QStringLiteral("localFilesView"));
    m_model->setReadOnly(true);
    // Lists files and folders but not the . and .. entries; the user leaves a folder with
    // Backspace.
    m_model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    // An empty root path lets the model serve any folder; setRoot then picks the one shown.
    m_model->setRootPath(QString());
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    // The name column takes the spare width, and the model's other three columns size to their
    // contents.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    m_copyAction = new QAction(tr("Copy selected"), this);
    // keyPressEvent also handles F5 directly.
    m_copyAction->setShortcut(Qt::Key_F5);
    connect(m_copyAction, &QAction::triggered, this, &cLocalFSView::copyRequest);
    connect(this, &QAbstractItemView::doubleClicked, this, &cLocalFSView::doubleClicked);
}

void cLocalFSView::setRoot(QString root)
{
    // Accepts native separators and ignores any path that is not an existing folder. cleanPath
    // then normalises, so C:\Users\a\..\b becomes C:/Users/b.
    root = QDir::fromNativeSeparators(root);
    if (!QFileInfo(root).isDir())
        return;
    m_dir = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    setRootIndex(m_model->setRootPath(m_dir));
    // The old selection belonged to another folder, so it is cleared before dirChanged is sent.
    clearSelection();
    emit dirChanged(m_dir);
}

void cLocalFSView::doubleClicked(const QModelIndex &index)
{
    // Files are ignored; only folders are entered.
    if (index.isValid() && m_model->isDir(index))
        setRoot(m_model->filePath(index));
}

QStringList cLocalFSView::selectedPaths() const
{
    QStringList paths;
    if (!selectionModel())
        return paths;
    // One path per selected row, taken from column 0.
    for (const QModelIndex &i : selectionModel()->selectedRows(0))
        paths << m_model->filePath(i);
    return paths;
}

bool cLocalFSView::hasSelection() const
{
    return selectionModel() && !selectionModel()->selectedRows(0).isEmpty();
}

void cLocalFSView::contextMenuEvent(QContextMenuEvent *event)
{
    // No menu opens without a selection.
    if (!hasSelection())
        return;
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.exec(event->globalPos());
}

void cLocalFSView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F5:
        emit copyRequest();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        doubleClicked(currentIndex());
        return;
    case Qt::Key_Backspace: {
        QDir d(m_dir);
        // cdUp fails at a root such as C:/ or /, and the folder then stays as it is.
        if (d.cdUp())
            setRoot(d.absolutePath());
        return;
    }
    default:
        QTableView::keyPressEvent(event);
    }
}

void cLocalFSView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags from other widgets that carry device paths are accepted; a drag started in this
    // view is refused.
    if (event->source() != this && !devicePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void cLocalFSView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this && !devicePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void cLocalFSView::dropEvent(QDropEvent *event)
{
    const QStringList paths = devicePaths(event->mimeData());
    if (event->source() == this || paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The drop is reported back to the source as a copy.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dropRequest(paths);
}

void cLocalFSView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Emitted after the base class has updated the selection, so listeners read the new one.
    emit selectionChangedSignal();
}
