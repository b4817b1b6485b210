#pragma once
// cTextLogParser: the worker between the reader and everything that consumes
// the device log. Every complete line goes to the writer, to the view when it
// passes the filter, and through the telemetry extractors, which turn the
// device's records ("name[idx] = { key = value, ... }") into typed signals.
#include "logmonitor/vklogmonitor_global.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QRegExp>
#include <QString>
#include <QThread>

#include <memory>

class cDataReader;
class cDataWriter;

class VKLOGMONITOR_EXPORT cTextLogParser : public QThread
{
    Q_OBJECT
public:
    // reader may be null for offline use (parseLine only).
    explicit cTextLogParser(cDataReader *reader, QObject *parent = nullptr);
    ~cTextLogParser() override;

    // GUI thread. Ignored while the thread runs.
    void startParsing(const QString &filter);
    void stopParsing();

    // Offline use and tests, while the thread is stopped: builds the filter
    // expressions, then parseLine runs one line through filter and extractors
    // on the caller's thread (nothing is written to the log file).
    void setFilter(const QString &filter);
    // Any thread, while the parser runs: the lines taken from now on are
    // filtered by filter (the log file keeps every line anyway).
    void changeFilter(const QString &filter);
    // Empty when every expression of filter is valid; otherwise names the
    // first invalid one and the reason.
    static QString filterError(const QString &filter);
    static QList<QRegExp> buildFilters(const QString &filter);
    QList<QRegExp> filterExpressions() const { return m_filters; }
    void parseLine(QString line);

    cDataWriter *writer() const { return m_writer; }

    // "a = b, c = d" -> {a: b, c: d}; pieces without "=" are skipped.
    static QHash<QString, QString> extractFields(const QString &body);

signals:
    void lineFound(QString line);
    void nav(quint32 tm, qint32 lon, qint32 lat, qint32 alt, quint8 sat, bool valid);
    void gsm(QString net, quint8 csq, quint8 state);
    void ain(quint8 num, quint32 val);
    void din(quint8 num, quint8 val);
    void fuel(quint8 num, qreal val, quint32 t);
    void canLog(quint16 rpm, quint16 flevel, qint16 temp, quint32 uptime, quint32 fconall, quint32 odometer);
    void canain(quint8 num, quint32 val);
    void candin(quint8 num, quint8 val);
    void canfuel(quint8 num, quint8 chanel, qreal val, quint32 t);
    void vin(quint32 val);
    void extvin(quint32 val);
    void vscap(quint32 val);
    void counter(quint8 num, quint32 val);
    void fmeter(quint8 num, quint32 val);
    void cancounter(quint8 num, quint32 val);
    void stor(quint8 cnum, quint32 id_max, quint32 id_min, quint32 tm_oldest, quint32 tm_oldest_unack,
              quint32 cnt_unack, quint32 cnt_unack_losted, quint32 cnt_ack_from_start, quint32 cnt_add_from_start);
    void tracker(quint8 cnum, quint32 cnt_ack, quint32 cnt_ack_realtime, quint32 cnt_noack, quint32 cnt_connect);
    void sos(quint32 presses, quint32 releases, bool state);
    void callreq(quint32 presses, quint32 releases, bool state);
    void cpu(double cpu, quint16 threads);
    void mem(quint32 hTotal, quint32 hUsed, quint32 mTotal, quint32 mUsed, quint32 mMin);
    void canlogext(quint32 high, quint32 low);

protected:
    void run() override;

private:
    bool stopRequested();
    void extractRecords(const QString &line);

    cDataReader *m_reader;
    QList<QRegExp> m_filters;
    // A filter changed while running waits here for the parser thread.
    QList<QRegExp> m_nextFilters;
    bool m_filterChanged = false;
    QMutex m_filterMutex;
    bool m_stop = false;
    QRecursiveMutex m_stopMutex;
    cDataWriter *m_writer;
};
