#pragma once
// cDeviceFSModel: the rows of one device directory (name, size, change
// date), filled by the file-system worker it owns.
#include "devicefs/fsentry.h"
#include "vkgui_global.h"

#include <QStandardItemModel>

class cDeviceFSRunner;

class VKGUI_EXPORT cDeviceFSModel : public QStandardItemModel
{
    Q_OBJECT
public:
    // Full device path of a row (on the name column).
    static constexpr int PathRole = Qt::UserRole + 1;
    static constexpr int IsDirRole = Qt::UserRole + 2;
    static constexpr const char *MimeType = "application/x-veska-device-paths";

    explicit cDeviceFSModel(QObject *parent = nullptr);
    ~cDeviceFSModel() override;

    cDeviceFSRunner *runner() const { return m_runner; }
    // The directory the rows belong to.
    QString directory() const { return m_dir; }
    // Names of the file rows.
    QStringList fileNames() const;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    void setEntries(const QString &dir, const QList<sFSEntry> &entries);
    void clearAll();

private:
    void setHeaders();

    cDeviceFSRunner *m_runner;
    QString m_dir;
};
