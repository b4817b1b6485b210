#pragma once
// The test table: one row per test the scripts announce. Qt Core only, so the
// command line runs tests through the same model as the Tests page. The
// runner thread writes cells through cTestHandle; change notifications are
// always delivered on the model's own thread.
#include "itestrunner.h"
#include "teststatus.h"
#include "vktestrunner_global.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMutex>
#include <QSortFilterProxyModel>
#include <QVector>

// One cell of the table; renders its display and tool tip from the roles the
// runner writes.
class VKTESTRUNNER_EXPORT cTestItem
{
public:
    cTestItem(int type, bool checkable);
    int type() const { return m_type; }
    bool isCheckable() const { return m_checkable; }
    // Raw value of a role, as stored.
    QVariant rawData(int role) const { return m_data.value(role); }
    void setRawData(int role, const QVariant &v);
    // The value the view sees; `row` gives the other cells of the row.
    QVariant data(int role, const QVector<cTestItem *> &row) const;

private:
    int m_type;
    bool m_checkable;
    QHash<int, QVariant> m_data;
};

class VKTESTRUNNER_EXPORT cTestModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit cTestModel(iTestRunner *runner, QObject *parent = nullptr);
    ~cTestModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The five cells of a row in handle order.
    sTestCells cells(int row) const;
    int itemType(const QModelIndex &index) const;
    QString deviceName() const { return m_deviceName; }
    QStringList checkedTests() const;
    int rowOfTest(const QString &name) const;

signals:
    void filled();
    void checked(bool state);
    void cleared();
    void allTestsFinished();

public slots:
    void init(const QString &deviceName, bool selectAllTests);
    void init(const QString &deviceName) { init(deviceName, false); }
    void deinit();
    // Stores the checked tests of the device without touching the rows.
    void saveChecked();
    void liteClear();
    void runAllTests();
    void testFinished();

private:
    void appendRow(const QString &name, bool checkable, bool checked);
    Q_INVOKABLE void notifyChanged(int row, int column, int role);
    iTestRunner *m_runner;
    QString m_deviceName;
    int m_pending = 0;
    mutable QMutex m_mutex;                // cell data: written from the runner thread
    QVector<QVector<cTestItem *>> m_rows;
};

// A plain proxy between the model and the view.
class VKTESTRUNNER_EXPORT cTestProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit cTestProxy(QObject *parent = nullptr) : QSortFilterProxyModel(parent) {}
};
