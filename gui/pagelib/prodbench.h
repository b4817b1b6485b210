#pragma once
// The production bench widget: one row per connected tracker (port, board
// type, serial number, plan, progress, verdict, time), each tested on its own
// thread by devcheck's DeviceRun, and a table of results that grows with every
// finished test and can be exported as CSV or JSON.
#include "devcheck/devicerun.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

// The devices of the bench.
class cProdDeviceModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Port, Board, Serial, Plan, Progress, Verdict, Time, Details, ColumnCount };
    enum { ProgressRole = Qt::UserRole + 1 };

    explicit cProdDeviceModel(QObject *parent = nullptr);
    ~cProdDeviceModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Adds a device (and probes it); false when its port is already listed.
    bool addDevice(const port::sIODevice &device);
    // Keeps the rows of the devices present and of those still working.
    void syncDevices(const QList<port::sIODevice> &present);
    DeviceTesting::DeviceRun *run(int row) const;
    // Starts the row's run, or, while it is still probing, as soon as the
    // probe ends.
    void startRow(int row);
    bool startPending(int row) const;
    void cancelStart(int row);
    // Every run of every row (and of rows added later) is recorded there.
    void setRecords(records::cRecordStore *store, const records::sRunRecord &base);
    int rowOfPort(const QString &path) const;
    bool unplugged(int row) const;
    void refresh();                      // repaints the live columns

signals:
    void runFinished(int row);

private:
    struct sRow
    {
        std::unique_ptr<DeviceTesting::DeviceRun> run;
        bool unplugged = false;
        bool startPending = false;
    };
    std::vector<sRow> m_rows;
    records::cRecordStore *m_store = nullptr;
    records::sRunRecord m_recordBase;
};

// Paints the progress column as a bar.
class cProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Every finished test of every run.
class cProdResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Finished, Port, Serial, Test, Result, Comment, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void addReport(const DeviceTesting::DeviceReport &report);
    const QList<DeviceTesting::DeviceReport> &reports() const { return m_reports; }
    void clear();

private:
    struct sLine
    {
        QString finished, port, serial, test, comment;
        int status = 0;
        bool verdict = false;    // the device's verdict line of a run
        QString verdictText;
    };
    QList<sLine> m_lines;
    QList<DeviceTesting::DeviceReport> m_reports;
};

class cProdBench : public QWidget
{
    Q_OBJECT
public:
    explicit cProdBench(QWidget *parent = nullptr);
    ~cProdBench() override;

    // Scanning for trackers runs while the page is shown.
    void setScanning(bool on);
    // Where the runs are recorded; without an open store nothing starts
    // (`problem` says why there is none).
    void setRecords(records::cRecordStore *store, const QString &problem = QString());
    bool anyBusy() const;
    // Stops every run and probe at once and waits at most `ms` for them; a
    // worker still busy after half of it has its port closed under it, and
    // runs still going then get their records closed as STOPPED. Returns how
    // many were running.
    int stopForQuit(int ms);
    // The questions the bench asks the operator; tests answer them instead.
    std::function<bool(const QString &question)> confirm;
    std::function<QString()> askOperator;
    cProdDeviceModel *devices() const { return m_devices; }
    cProdResultModel *results() const { return m_results; }

public slots:
    void startAll();
    void stopAll();
    void startSelected();
    void stopSelected();
    void rescan();
    bool exportResults(const QString &path, bool json);
    // Clears the results shown, after asking; the records stay.
    void clearResults();

private slots:
    void devicesChanged();
    void onRunFinished(int row);
    void updateButtons();

private:
    QList<int> selectedRows() const;
    void exportWithDialog(bool json);
    bool readyToStart();

    cProdDeviceModel *m_devices;
    cProdResultModel *m_results;
    QTableView *m_deviceView;
    QTableView *m_resultView;
    QLabel *m_summary;
    QPushButton *m_startAll, *m_stopAll, *m_startSel, *m_stopSel, *m_refresh, *m_csv, *m_json, *m_clear;
    QTimer *m_tick;
    bool m_scanning = false;
    records::cRecordStore *m_store = nullptr;
    QString m_recordProblem;
    QString m_operator;       // asked once per session when the setting is empty
};
