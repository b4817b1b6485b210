/*
 * Turns a cTextLogParser's telemetry signals into named numeric samples and GPS track points, and
 * adds helpers that describe series and format CSV numbers and GPX tracks. The constructor
 * connects the signals directly, so add and onNav run on the parser's thread and guard shared
 * state with m_mutex. With handlers installed through setHandlers, samples and points go straight
 * to them. Otherwise they collect in bounded queues that takeSamples and takeTrack drain, with
 * sample ids resolved through seriesNames. Speed is not read from the device: onNav derives it
 * from consecutive valid fixes, and clearSpeedState forgets the last fix.
 */
#include "logmonitor/telemetrytap.h"

#include "logmonitor/textlogparser.h"

#include <QDateTime>
#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

// Fixes further apart than this give no speed: the device was off or silent.
constexpr quint32 kMaxSpeedGap = 600;

// Great-circle distance in metres on a sphere of mean Earth radius; the min keeps rounding from
// pushing sqrt(a) above 1, which would put it outside asin's domain.
double haversineMeters(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6371008.8;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

struct sSeriesInfo
{
    const char *name;   // "N" stands for a channel number
    const char *unit;
};

// Known series, looked up by the name templateOf produces; an empty unit gives an empty string
// from seriesUnit.
const sSeriesInfo kSeries[] = {
    {"speed", "km/h"},     {"sat", ""},          {"alt", "m"},          {"csq", ""},
    {"vin", "mV"},         {"ext_vin", "mV"},    {"vscap", "mV"},       {"ainN", "mV"},
    {"can_ainN", "mV"},    {"fuelN", ""},        {"fuelN_N_can", ""},   {"rpm", "rpm"},
    {"fuel_level", ""},    {"temp", "\u00b0C"},  {"engine_time", ""},   {"fuel_consumption", ""},
    {"odometer", ""},      {"counterN", ""},     {"can_counterN", ""},  {"fmeterN", ""},
    {"cpu", "%"},          {"threads", ""},      {"heap_free", "B"},    {"heap_min", "B"},
    {"partition_free", "B"},
};

// Replaces each run of digits with one N, so "ain12" and "ain3" both give "ainN", and
// "fuel2_1_can" gives "fuelN_N_can".
QString templateOf(const QString &name)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString t = name;
    t.replace(digits, QStringLiteral("N"));
    return t;
}

} // namespace

cTelemetryTap::cTelemetryTap(cTextLogParser *parser, QObject *parent) : QObject(parent)
{
    // Direct connections run every handler below on the parser's thread, which is why add and
    // onNav lock m_mutex.
    const auto direct = Qt::DirectConnection;
    connect(parser, &cTextLogParser::nav, this, &cTelemetryTap::onNav, direct);
    // Only the signal quality byte becomes a sample; the other gsm arguments are dropped.
    connect(parser, &cTextLogParser::gsm, this,
            [this](const QString &, quint8 csq, quint8) { add(QStringLiteral("csq"), csq); }, direct);
    connect(parser, &cTextLogParser::vin, this, [this](quint32 v) { add(QStringLiteral("vin"), v); }, direct);
    connect(parser, &cTextLogParser::extvin, this, [this](quint32 v) { add(QStringLiteral("ext_vin"), v); }, direct);
    connect(parser, &cTextLogParser::vscap, this, [this](quint32 v) { add(QStringLiteral("vscap"), v); }, direct);
    // The channel number goes into the name, so each channel gets its own series id.
    connect(parser, &cTextLogParser::ain, this,
            [this](quint8 n, quint32 v) { add(QStringLiteral("ain%1").arg(n), v); }, direct);
    connect(parser, &cTextLogParser::canain, this,
            [this](quint8 n, quint32 v) { add(QStringLiteral("can_ain%1").arg(n), v); }, direct);
    connect(parser, &cTextLogParser::fuel, this,
            [this](quint8 n, qreal v, quint32) { add(QStringLiteral("fuel%1").arg(n), v); }, direct);
    // Both numbers go into the name, as in fuel2_1_can, which matches the fuelN_N_can template.
    connect(parser, &cTextLogParser::canfuel, this,
            [this](quint8 n, quint8 c, qreal v, quint32) { add(QStringLiteral("fuel%1_%2_can").arg(n).arg(c), v); },
            direct);
    // One CAN record fans out into six separate samples.
    connect(parser, &cTextLogParser::canLog, this,
            [this](quint16 rpm, quint16 flevel, qint16 temp, quint32 uptime, quint32 fconall, quint32 odometer) {
                add(QStringLiteral("rpm"), rpm);
                add(QStringLiteral("fuel_level"), flevel);
                add(QStringLiteral("temp"), temp);
                add(QStringLiteral("engine_time"), uptime);
                add(QStringLiteral("fuel_consumption"), fconall);
                add(QStringLiteral("odometer"), odometer);
            },
            direct);
    connect(parser, &cTextLogParser::counter, this,
            [this](quint8 n, quint32 v) { add(QStringLiteral("counter%1").arg(n), v); }, direct);
    connect(parser, &cTextLogParser::cancounter, this,
            [this](quint8 n, quint32 v) { add(QStringLiteral("can_counter%1").arg(n), v); }, direct);
    connect(parser, &cTextLogParser::fmeter, this,
            [this](quint8 n, quint32 v) { add(QStringLiteral("fmeter%1").arg(n), v); }, direct);
    connect(parser, &cTextLogParser::cpu, this,
            [this](double load, quint16 threads) {
                add(QStringLiteral("cpu"), load);
                add(QStringLiteral("threads"), threads);
            },
            direct);
    connect(parser, &cTextLogParser::mem, this,
            [this](quint32 hTotal, quint32 hUsed, quint32 mTotal, quint32 mUsed, quint32 mMin) {
                // as the Extended panel computes them: on the unsigned values
                add(QStringLiteral("heap_free"), quint32(mTotal - mUsed));
                add(QStringLiteral("heap_min"), mMin);
                add(QStringLiteral("partition_free"), quint32(hTotal - hUsed));
            },
            direct);
}

void cTelemetryTap::setHandlers(SampleHandler samples, TrackHandler track)
{
    // Under the lock, so an add running on the parser's thread sees either the old pair of
    // handlers or the new one.
    QMutexLocker l(&m_mutex);
    m_sampleHandler = std::move(samples);
    m_trackHandler = std::move(track);
}

QStringList cTelemetryTap::seriesNames()
{
    QMutexLocker l(&m_mutex);
    // A name's index in this list is the id stored in each sTelemetrySample.
    return m_names;
}

QVector<sTelemetrySample> cTelemetryTap::takeSamples()
{
    QMutexLocker l(&m_mutex);
    QVector<sTelemetrySample> out;
    // Swapping hands over the whole queue and leaves an empty one, so each sample is returned only
    // once.
    out.swap(m_samples);
    return out;
}

QVector<sTrackPoint> cTelemetryTap::takeTrack()
{
    QMutexLocker l(&m_mutex);
    QVector<sTrackPoint> out;
    out.swap(m_track);
    return out;
}

void cTelemetryTap::clearSpeedState()
{
    QMutexLocker l(&m_mutex);
    // The next valid fix then gives no speed and only becomes the new reference.
    m_haveFix = false;
}

void cTelemetryTap::add(const QString &name, double value)
{
    QMutexLocker l(&m_mutex);
    // While a sample handler is set, values go out at once, and neither ids nor queued samples are
    // recorded.
    if (m_sampleHandler) {
        m_sampleHandler(name, value);
        return;
    }
    int id = m_ids.value(name, -1);
    // Ids are given on first appearance and never reused: the first series seen gets 0, the next
    // 1.
    if (id < 0) {
        id = m_names.size();
        m_names << name;
        m_ids.insert(name, id);
    }
    // Nobody took them for a long while: the oldest go first.
    if (m_samples.size() >= kMaxPending)
        m_samples.remove(0, kMaxPending / 4);
    // Stamped with the host's wall-clock milliseconds on arrival, not with device time.
    m_samples.append({QDateTime::currentMSecsSinceEpoch(), id, value});
}

void cTelemetryTap::onNav(quint32 tm, qint32 lon, qint32 lat, qint32 alt, quint8 sat, bool valid)
{
    // The satellite count is recorded even for invalid fixes.
    add(QStringLiteral("sat"), sat);
    if (!valid)
        return;
    const sTrackPoint p{tm, masToDegrees(lat), masToDegrees(lon), alt, sat};
    // Positions outside the globe are noise, not a place to draw.
    if (std::fabs(p.lat) > 90.0 || std::fabs(p.lon) > 180.0)
        return;
    // Altitude is recorded only for a valid fix on the globe.
    add(QStringLiteral("alt"), alt);

    // add locks m_mutex itself, so speed is worked out inside the block below and added only after
    // its lock is released.
    bool haveSpeed = false;
    double speed = 0;
    {
        QMutexLocker l(&m_mutex);
        // Speed needs an earlier fix, a strictly later device time and a gap of at most
        // kMaxSpeedGap seconds; the strict check also prevents a division by zero.
        if (m_haveFix && tm > m_lastFix.tm && tm - m_lastFix.tm <= kMaxSpeedGap) {
            // Metres per second times 3.6 gives km/h: 100 m over 10 s is 36 km/h.
            speed = haversineMeters(m_lastFix.lat, m_lastFix.lon, p.lat, p.lon) / (tm - m_lastFix.tm) * 3.6;
            haveSpeed = true;
        }
        // Every valid fix becomes the reference, even when the gap was too long to give a speed.
        m_haveFix = true;
        m_lastFix = p;
        if (m_trackHandler) {
            m_trackHandler(p);
        } else {
            // Trimmed like the samples: a full queue drops its oldest quarter.
            if (m_track.size() >= kMaxPending)
                m_track.remove(0, kMaxPending / 4);
            m_track.append(p);
        }
    }
    if (haveSpeed)
        add(QStringLiteral("speed"), speed);
}

bool cTelemetryTap::isKnownSeries(const QString &name)
{
    const QString t = templateOf(name);
    for (const sSeriesInfo &s : kSeries) {
        if (t == QLatin1String(s.name))
            return QLatin1String(s.name).contains(QLatin1Char('N')) ? name != t : true;
    }
    return false;
}

QStringList cTelemetryTap::seriesCatalogue()
{
    QStringList out;
    for (const sSeriesInfo &s : kSeries)
        out << QString::fromLatin1(s.name);
    return out;
}

// Unknown names give an empty unit, as do catalogue entries that have none.
QString cTelemetryTap::seriesUnit(const QString &name)
{
    const QString t = templateOf(name);
    for (const sSeriesInfo &s : kSeries)
        if (t == QLatin1String(s.name))
            return QString::fromUtf8(s.unit);
    return QString();
}

QString csvNumber(double value)
{
    // Whole numbers below 1e15 print without a fraction or exponent (3.0 gives "3"); other values
    // use 15 significant digits, so 0.1 gives "0.1".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

bool writeGpx(QIODevice *out, const QVector<sTrackPoint> &points, const QString &name, QString *error)
{
    QXmlStreamWriter xml(out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("VESKA Tools"));
    xml.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    xml.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("schemaLocation"),
                       QStringLiteral("http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd"));
    xml.writeStartElement(QStringLiteral("trk"));
    if (!name.isEmpty())
        xml.writeTextElement(QStringLiteral("name"), name);
    // open tells whether a trkseg is still unclosed; last holds the previous point's device time.
    bool open = false;
    quint32 last = 0;
    for (const sTrackPoint &p : points) {
        // Device time that runs backwards (a reset, a second log) starts a new segment.
        if (open && p.tm < last) {
            xml.writeEndElement();
            open = false;
        }
        if (!open) {
            xml.writeStartElement(QStringLiteral("trkseg"));
            open = true;
        }
        last = p.tm;
        xml.writeStartElement(QStringLiteral("trkpt"));
        // Seven decimals of a degree come to about a centimetre of latitude.
        xml.writeAttribute(QStringLiteral("lat"), QString::number(p.lat, 'f', 7));
        xml.writeAttribute(QStringLiteral("lon"), QString::number(p.lon, 'f', 7));
        // GPX 1.1 order: ele, time, ..., sat
        xml.writeTextElement(QStringLiteral("ele"), QString::number(p.alt));
        // tm is read as seconds since the Unix epoch and written in UTC ISO 8601.
        xml.writeTextElement(QStringLiteral("time"),
                             QDateTime::fromSecsSinceEpoch(p.tm, Qt::UTC).toString(Qt::ISODate));
        xml.writeTextElement(QStringLiteral("sat"), QString::number(p.sat));
        xml.writeEndElement();
    }
    // An empty points list writes a trk with no trkseg.
    if (open)
        xml.writeEndElement();
    xml.writeEndElement();   // trk
    xml.writeEndElement();   // gpx
    xml.writeEndDocument();
    // Writer errors come from the device, so the device's own message is reported as the reason.
    if (xml.hasError()) {
        if (error)
            *error = out->errorString();
        return false;
    }
    return true;
}
