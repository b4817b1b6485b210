#pragma once
// Test states, the item data roles the runner writes into the test table and
// the words that name them on screen and in logs.
#include "vktestrunner_global.h"

#include <QString>
#include <Qt>

namespace testrunner {

enum TestStatus {
    StatusUnknown = 0,
    StatusOk = 1,
    StatusError = 2,
    StatusWarning = 3,
    StatusEnqueued = 4,
    StatusRunning = 5,
    StatusCanceling = 6,
    StatusCanceled = 7
};

enum RunnerState {
    StateNone = 0,
    StateStarted = 1,
    StateInit = 2,
    StateReady = 3,
    StateDeinit = 4,
    StateStopped = 5,
    StateClosePort = 6
};

enum ItemRole {
    TypeRole = Qt::UserRole + 1,        // 33
    StatusRole = Qt::UserRole + 2,      // 34
    InfoRole = Qt::UserRole + 3,        // 35
    ProgressRole = Qt::UserRole + 4,    // 36
    NameRole = Qt::UserRole + 5,        // 37
    StartTimeRole = Qt::UserRole + 8,   // 40
    EndTimeRole = Qt::UserRole + 9,     // 41
    OutputRole = Qt::UserRole + 10,     // 42
    AttentionRole = Qt::UserRole + 11,  // 43
    RunsRole = Qt::UserRole + 12,       // 44
    OkRunsRole = Qt::UserRole + 13      // 45
};

enum ItemType {
    ItemName = 1001,
    ItemStatus = 1002,
    ItemStarted = 1003,
    ItemInfo = 1004,
    ItemStatistics = 1005,
    ItemFolder = 1006
};

// Columns of the test table.
enum Column { ColName = 0, ColStatistics = 1, ColStarted = 2, ColStatus = 3, ColInfo = 4, ColumnCount = 5 };

// Translated word shown in the status cell ("Unknown" for any other code).
VKTESTRUNNER_EXPORT QString statusDisplayWord(int status);
// Word used in logs, summaries and result lines ("?" for transient states).
VKTESTRUNNER_EXPORT QString statusLogWord(int status);
// Level word of the detailed log, padded to seven characters.
VKTESTRUNNER_EXPORT QString levelWord(int level);

} // namespace testrunner
