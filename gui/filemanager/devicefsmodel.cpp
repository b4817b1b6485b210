/*
 * Holds one device directory as a three-column item model. The owned runner's dirListed signal
 * replaces every row through setEntries, and its needRestart signal empties the model through
 * clearAll. Each row keeps the entry's full device path and directory flag on the name item, and
 * fileNames, mimeData and the view read them back from there. Drags export those paths under the
 * model's own MIME type, one per line, while flags switches off editing and dropping onto items.
 */
#include "filemanager/devicefsmodel.h"

#include "devicefs/devicefsrunner.h"
#include "vkbase/paths.h"

#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QSet>

namespace {
QIcon resourceIcon(const char *name)
{
    const QString path = vk::resourcePath(QString::fromLatin1(name));
    // A missing icon file gives an empty icon instead of a failed load.
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

QString dateText(const QDateTime &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

cDeviceFSModel::cDeviceFSModel(QObject *parent) : QStandardItemModel(parent), m_runner(new cDeviceFSRunner(this))
{
    setHeaders();
    m_runner->setUse(tr("Files page"));
    connect(m_runner, &cDeviceFSRunner::dirListed, this, &cDeviceFSModel::setEntries);
    connect(m_runner, &cDeviceFSRunner::needRestart, this, &cDeviceFSModel::clearAll);
}

cDeviceFSModel::~cDeviceFSModel() = default;

void cDeviceFSModel::setHeaders()
{
    setColumnCount(3);
    setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Change date")});
    for (int c = 0; c < 3; ++c)
        horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void cDeviceFSModel::setEntries(const QString &dir, const QList<sFSEntry> &entries)
{
    clear();
    // clear() also removes the header labels and the columns, so they are rebuilt before any row
    // goes in; clearAll follows the same order.
    setHeaders();
    m_dir = dir;
    // Static, so the icons are looked up once, on the first listing, and shared by every later
    // one.
    static const QIcon folder = resourceIcon("folder.ico");
    static const QIcon file = resourceIcon("file.ico");
    // The runner hands directories first; the order within each is the device's.
    for (const sFSEntry &e : entries) {
        auto *name = new QStandardItem(e.isDir ? folder : file, e.name);
        name->setData(e.path, PathRole);
        name->setData(e.isDir, IsDirRole);
        name->setEditable(false);
        // Directory rows keep this size cell empty.
        auto *size = new QStandardItem;
        size->setEditable(false);
        auto *date = new QStandardItem(dateText(e.date));
        date->setEditable(false);
        if (e.isDir) {
            name->setToolTip(e.name);
        } else {
            // The same units as the local panel beside it.
            size->setText(QLocale().formattedDataSize(qint64(e.size)));
            size->setToolTip(tr("%1 bytes").arg(e.size));
            size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            date->setToolTip(date->text());
        }
        appendRow({name, size, date});
    }
}

void cDeviceFSModel::clearAll()
{
    clear();
    setHeaders();
    m_dir.clear();
}

QStringList cDeviceFSModel::fileNames() const
{
    QStringList names;
    for (int r = 0; r < rowCount(); ++r)
        if (!item(r, 0)->data(IsDirRole).toBool())
            names << item(r, 0)->text();
    return names;
}

QStringList cDeviceFSModel::mimeTypes() const
{
    return {QString::fromLatin1(MimeType)};
}

QMimeData *cDeviceFSModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList paths;
    QSet<int> rows;
    for (const QModelIndex &i : indexes) {
        // A fully selected row arrives once per column, so rows already seen are skipped and each
        // row adds its path only once.
        if (rows.contains(i.row()))
            continue;
        rows.insert(i.row());
        if (QStandardItem *it = item(i.row(), 0))
            paths << it->data(PathRole).toString();
    }
    auto *mime = new QMimeData;
    // An empty selection still yields a MIME object of this type, with empty data.
    mime->setData(QString::fromLatin1(MimeType), paths.join(QLatin1Char('\n')).toUtf8());
    return mime;
}

Qt::ItemFlags cDeviceFSModel::flags(const QModelIndex &index) const
{
    // Editing is removed for every index, and only valid indexes may start a drag.
    Qt::ItemFlags f = QStandardItemModel::flags(index) & ~Qt::ItemIsEditable;
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    // Dropping onto the model's items is refused; drops of local files are taken by the view's own
    // drop handlers.
    return f & ~Qt::ItemIsDropEnabled;
}
