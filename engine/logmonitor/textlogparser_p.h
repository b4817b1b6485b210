#pragma once
// The telemetry record patterns as hand-written matchers. Each takes exactly
// what its regular expression (QRegExp, RegExp2 syntax, greedy) takes, with
// \s = QChar::isSpace and \d = QChar::isDigit, in time linear in the line,
// and without building a QString per capture. The tests hold the original
// expressions and check every matcher against its own.
#include "logmonitor/vklogmonitor_global.h"

#include <QString>
#include <QStringRef>

namespace vklog {

// A capture: a stretch of the line.
struct sSpan
{
    int from = -1;
    int len = 0;
    bool isValid() const { return from >= 0; }
    QStringRef ref(const QString &s) const { return isValid() ? QStringRef(&s, from, len) : QStringRef(); }
};

// What follows "\{" in a record pattern.
enum class eTail {
    Body,        // \s*(.*)\s*\}           the body up to the line's last "}"
    LastMv,      // .*mv\s*=\s*(\d+).*\}     the last "mv = N" followed by a "}"
    LastValue,   // .*value\s*=\s*(\d+).*\}  the last "value = N" followed by a "}"
};

// One line, with what every record pattern needs computed once.
class VKLOGMONITOR_EXPORT cLineScan
{
public:
    explicit cLineScan(const QString &line);

    // "^\s*<name>\[\d+\]\s*=\s*\{<tail>", where every "#" in name is "(\d+)".
    // On a match fills caps: the "#" groups in order, then the tail's group,
    // and returns true. caps needs room for the "#" count plus one.
    bool matchRecord(const char *name, eTail tail, sSpan *caps) const;

    // Whether the text after the leading blanks starts with name (up to its
    // first "#"): the cheap test before matchRecord.
    bool startsWith(const char *name) const;

    const QString &line() const { return m_line; }
    int firstNonSpace() const { return m_first; }

private:
    const QString &m_line;
    const QChar *m_d;
    int m_n;
    int m_first;            // after the leading blanks
    mutable int m_lastBrace = -2;   // -2: not looked for yet
    int lastBrace() const;
};

// "Cpu usage:\s*(\d+\.*\d*).*Cnt_tasks:\s*(\d+)", case-insensitive, anywhere.
VKLOGMONITOR_EXPORT bool matchCpu(const QString &line, sSpan *load, sSpan *tasks);

// "Partition total/used/free:\s*(\d+)/(\d+)/\d+\.\s*Heap total/used/free:\s*
// (\d+)/(\d+)/\d+\.\s*Heap free min:\s*(\d+)", case-insensitive, anywhere.
VKLOGMONITOR_EXPORT bool matchMem(const QString &line, sSpan caps[5]);

// The body's "key = value" pairs as extractFields cuts them (split at ",",
// then at "=", both parts trimmed, pieces without "=" skipped), looked up
// for the given keys only: values[i] is the value of the last pair whose
// key is keys[i], or an invalid span.
VKLOGMONITOR_EXPORT void findFields(const QString &line, sSpan body, const char *const *keys, int count,
                                    sSpan *values);

} // namespace vklog
