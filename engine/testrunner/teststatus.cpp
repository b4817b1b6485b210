/*
 * Turns status and log-level codes into words: translated words under the "cTestItem" context for
 * the status cell, fixed upper-case words for logs, and level names. Each is a plain switch with a
 * fallback word for codes it does not name.
 */
#include "teststatus.h"

#include <QCoreApplication>

namespace testrunner {

QString statusDisplayWord(int status)
{
    switch (status) {
    case StatusOk: return QCoreApplication::translate("cTestItem", "OK");
    case StatusError: return QCoreApplication::translate("cTestItem", "Error");
    case StatusWarning: return QCoreApplication::translate("cTestItem", "Warning");
    case StatusEnqueued: return QCoreApplication::translate("cTestItem", "Enqueued");
    case StatusRunning: return QCoreApplication::translate("cTestItem", "Running");
    case StatusCanceling: return QCoreApplication::translate("cTestItem", "Canceling");
    case StatusCanceled: return QCoreApplication::translate("cTestItem", "Canceled");
    default: return QCoreApplication::translate("cTestItem", "Unknown");
    }
}

// Enqueued, running and canceling fall to "?", so only settled states get a real word.
QString statusLogWord(int status)
{
    switch (status) {
    case StatusOk: return QStringLiteral("OK");
    case StatusError: return QStringLiteral("ERROR");
    case StatusWarning: return QStringLiteral("WARNING");
    case StatusCanceled: return QStringLiteral("CANCELED");
    default: return QStringLiteral("?");
    }
}

// Every word is seven characters so log columns line up; any level outside 1–4, zero included,
// reads as TRACE.
QString levelWord(int level)
{
    switch (level) {
    case 1: return QStringLiteral("NOTIFY ");
    case 2: return QStringLiteral("WARNING");
    case 3: return QStringLiteral("ERROR  ");
    case 4: return QStringLiteral("DEBUG  ");
    default: return QStringLiteral("TRACE  ");
    }
}

} // namespace testrunner
