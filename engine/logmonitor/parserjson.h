#pragma once
// cParserJsonSink: turns every emission of a cTextLogParser into one JSON
// object text, in emission order: {"line": "..."} for lineFound and
// {"signal": "<name>", "<parameter>": <value>, ...} for the telemetry
// signals, members named after the signal's declared parameters. Used by
// `veska_cli parse`/`log --json` and by the tests.
#include "logmonitor/vklogmonitor_global.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <functional>

class cTextLogParser;

class VKLOGMONITOR_EXPORT cParserJsonSink : public QObject
{
public:
    using Handler = std::function<void(const QByteArray &json)>;

    // Connects directly, so the handler runs on the emitting thread.
    cParserJsonSink(cTextLogParser *parser, Handler handler, QObject *parent = nullptr);

    int qt_metacall(QMetaObject::Call call, int id, void **args) override;

    // JSON string literal of text, quotes included.
    static QByteArray quote(const QString &text);
    // The same, appended to out.
    static void appendQuoted(QByteArray &out, const QString &text);

private:
    // What an emission of one signal writes, worked out once at connect time:
    // the text before each argument (names already quoted) and its type.
    struct sSignal
    {
        QVector<QByteArray> before;   // one per parameter
        QVector<int> types;
    };

    Handler m_handler;
    QVector<sSignal> m_signals;   // per slot id
    QByteArray m_buffer;          // one emission's text, reused
};
