#pragma once
// A reference to one row of the test table: the runner thread writes the
// state of the running test through it, the GUI thread reads the same cells.
#include "vktestrunner_global.h"

#include <QPersistentModelIndex>
#include <QRecursiveMutex>
#include <QString>

class QAbstractItemModel;

// The five cells of a row, in the order name, status, started, statistics, info.
struct VKTESTRUNNER_EXPORT sTestCells
{
    QModelIndex name, status, started, statistics, info;
};

class VKTESTRUNNER_EXPORT cTestHandle
{
public:
    cTestHandle() = default;
    // Takes the cells of a row and clears its times and statistics text.
    explicit cTestHandle(const sTestCells &cells);
    cTestHandle(const cTestHandle &other);
    cTestHandle &operator=(const cTestHandle &other);
    bool operator==(const cTestHandle &other) const;
    bool operator!=(const cTestHandle &other) const { return !(*this == other); }

    bool isValid() const;
    QString name() const;
    int status() const;
    void setStatus(int status);
    QString info() const;
    void setInfo(const QString &info);
    void setProgress(int percent);
    void start();
    void finish();
    void resetTimes();
    void setStatistics(int runs, int ok);
    void setOutput();
    QString summary() const;

private:
    QPersistentModelIndex m_idx[5];
    QAbstractItemModel *m_model = nullptr;
    mutable QRecursiveMutex m_mutex;
    bool validLocked() const;
    bool write(int cell, const QVariant &value, int role);
};
