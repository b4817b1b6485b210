#pragma once
// cTelemetryTap: turns the parser's telemetry signals into numbered series of
// plain numbers (for charts and CSV) and navigation fixes into a track (for
// the map view and GPX). It listens on the parser's own thread, so the window
// pays nothing per line: it takes the gathered samples a few times a second.
// Offline (a recorded log) a handler gets every sample as it comes instead.
#include "logmonitor/vklogmonitor_global.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

class cTextLogParser;

struct sTelemetrySample
{
    qint64 t;     // milliseconds since the epoch when the line was parsed
    int series;   // index into cTelemetryTap::seriesNames()
    double value;
};

struct sTrackPoint
{
    quint32 tm;   // device time, Unix seconds
    double lat;   // degrees
    double lon;   // degrees
    qint32 alt;
    quint8 sat;
};

class VKLOGMONITOR_EXPORT cTelemetryTap : public QObject
{
    Q_OBJECT
public:
    // Connects to parser directly (the handlers run on the emitting thread).
    explicit cTelemetryTap(cTextLogParser *parser, QObject *parent = nullptr);

    using SampleHandler = std::function<void(const QString &series, double value)>;
    using TrackHandler = std::function<void(const sTrackPoint &point)>;
    // Offline use: samples and fixes go to the handlers, nothing is kept.
    void setHandlers(SampleHandler samples, TrackHandler track);

    // Series seen so far, in order of first appearance (ids are indexes).
    QStringList seriesNames();
    // Everything gathered since the last call, oldest first. At most
    // kMaxPending samples and fixes wait; older ones are dropped.
    QVector<sTelemetrySample> takeSamples();
    QVector<sTrackPoint> takeTrack();
    void clearSpeedState();

    static constexpr int kMaxPending = 200000;

    // Whether name is a series this tap can produce ("vin", "ain3", ...).
    static bool isKnownSeries(const QString &name);
    // Every series name, channel series written with N ("ainN").
    static QStringList seriesCatalogue();
    // Unit shown beside a series ("mV", "km/h", ...), empty when it has none.
    static QString seriesUnit(const QString &name);
    // Degrees from the device's milliarcseconds.
    static double masToDegrees(qint32 mas) { return mas / 3600000.0; }

private:
    void add(const QString &name, double value);
    void onNav(quint32 tm, qint32 lon, qint32 lat, qint32 alt, quint8 sat, bool valid);

    QMutex m_mutex;
    QStringList m_names;
    QHash<QString, int> m_ids;
    QVector<sTelemetrySample> m_samples;
    QVector<sTrackPoint> m_track;
    SampleHandler m_sampleHandler;
    TrackHandler m_trackHandler;

    // The last valid fix, for the speed between two fixes.
    bool m_haveFix = false;
    sTrackPoint m_lastFix{};
};

// Writes points as a GPX 1.1 track (one segment per run of non-decreasing
// device time). Returns false with the reason when out fails.
VKLOGMONITOR_EXPORT bool writeGpx(class QIODevice *out, const QVector<sTrackPoint> &points, const QString &name,
                                  QString *error);

// A CSV field: numbers without exponent where they are whole.
VKLOGMONITOR_EXPORT QString csvNumber(double value);
