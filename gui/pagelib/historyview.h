#pragma once
// The History view of the production page: the records of every run, found
// by serial or factory number, dates, verdict and station; a tracker's runs
// in time order; one run opened shows its tests; a selection exports as CSV,
// JSON or JUnit. It reads the records store, it never changes it.
#include "records/recordstore.h"

#include <QAbstractTableModel>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Runs found by the last search.
class cHistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Run, Started, Verdict, NumberDevice, FactoryNumber, Error, Station, Operator, Port, Board, Plan,
                  ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRuns(const QList<records::sRunRecord> &runs);
    const QList<records::sRunRecord> &runs() const { return m_runs; }

private:
    QList<records::sRunRecord> m_runs;
};

// The tests of the run opened.
class cHistoryTestModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Test, Kind, Result, Started, Duration, Comment, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRun(const records::sRunRecord &run);
    const records::sRunRecord &run() const { return m_run; }

private:
    records::sRunRecord m_run;
};

class cHistoryView : public QWidget
{
    Q_OBJECT
public:
    enum Format { Csv, Json, JUnit };

    explicit cHistoryView(QWidget *parent = nullptr);

    // The store to read (not owned; null shows why there is none).
    void setStore(records::cRecordStore *store, const QString &problem = QString());
    cHistoryModel *runs() const { return m_runs; }
    cHistoryTestModel *tests() const { return m_tests; }

    // The search fields.
    void setSerial(const QString &serial);
    void setVerdict(const QString &verdict);
    void setStation(const QString &station);
    void setDateRange(const QDate &since, const QDate &until);   // invalid dates: no limit

public slots:
    // Runs the search of the fields; false (and the reason shown) on an error.
    bool search();
    // Shows the tests of the run in that row.
    void openRow(int row);
    // Writes the selected runs (all found when none is selected) with their tests.
    bool exportTo(const QString &path, Format format, QString *error = nullptr);

private:
    void exportWithDialog(Format format);
    QList<int> selectedRows() const;

    records::cRecordStore *m_store = nullptr;
    cHistoryModel *m_runs;
    cHistoryTestModel *m_tests;
    QLineEdit *m_serial, *m_station;
    QCheckBox *m_useSince, *m_useUntil;
    QDateEdit *m_since, *m_until;
    QComboBox *m_verdict;
    QPushButton *m_search, *m_csv, *m_json, *m_junit;
    QTableView *m_runView, *m_testView;
    QLabel *m_status, *m_runTitle;
};
