// The telemetry tap: series taken from a recorded log match the parser's own
// emissions, and the track it gathers is written as well-formed GPX 1.1.
#include "lmtestsupport.h"
#include "logmonitor/telemetrytap.h"
#include "logmonitor/textlogparser.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Reads the recorded fixture as Latin-1 and splits it on '\n', dropping empty pieces, so a
// trailing '\r' stays on each line. EXPECT is used rather than ASSERT because ASSERT cannot return
// a value; on a failed open the list comes back empty and the callers' size checks fail instead.
QStringList recordedLog()
{
    QFile f(QStringLiteral(LOGMON_FIXTURE_LOG));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << LOGMON_FIXTURE_LOG;
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(TelemetryTap, seriesFromARecordedLogMatchTheParsersEmissions)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    // The tap connects to the parser directly, so each parseLine call below reaches the tap's
    // handlers before it returns and no event loop is needed.
    cTelemetryTap tap(&parser);
    QList<QPair<QString, double>> got;
    QVector<sTrackPoint> track;
    // With handlers set the tap works offline: every sample and track point goes to these lambdas
    // as it comes, so got and track fill while the log is parsed.
    tap.setHandlers([&](const QString &name, double v) { got << qMakePair(name, v); },
                    [&](const sTrackPoint &p) { track << p; });
    // what the parser itself said, in the same order
    QList<QPair<QString, double>> expected;
    // These connections mirror, signal by signal, the series the tap should derive. They are made
    // after the tap's own, so for each signal the tap's handler runs first, but each list still
    // keeps its own emission order.
    QObject::connect(&parser, &cTextLogParser::vin, [&](quint32 v) { expected << qMakePair(QStringLiteral("vin"), double(v)); });
    QObject::connect(&parser, &cTextLogParser::ain, [&](quint8 n, quint32 v) {
        expected << qMakePair(QStringLiteral("ain%1").arg(n), double(v));
    });
    QObject::connect(&parser, &cTextLogParser::gsm, [&](const QString &, quint8 csq, quint8) {
        expected << qMakePair(QStringLiteral("csq"), double(csq));
    });
    QObject::connect(&parser, &cTextLogParser::cpu, [&](double c, quint16 t) {
        expected << qMakePair(QStringLiteral("cpu"), c) << qMakePair(QStringLiteral("threads"), double(t));
    });
    QObject::connect(&parser, &cTextLogParser::canLog,
                     [&](quint16 rpm, quint16 fl, qint16 temp, quint32 up, quint32 fc, quint32 odo) {
                         // One canLog emission stands for six series in this fixed order, and the
                         // compared lists must agree on that order too.
                         expected << qMakePair(QStringLiteral("rpm"), double(rpm))
                                  << qMakePair(QStringLiteral("fuel_level"), double(fl))
                                  << qMakePair(QStringLiteral("temp"), double(temp))
                                  << qMakePair(QStringLiteral("engine_time"), double(up))
                                  << qMakePair(QStringLiteral("fuel_consumption"), double(fc))
                                  << qMakePair(QStringLiteral("odometer"), double(odo));
                     });
    QObject::connect(&parser, &cTextLogParser::mem, [&](quint32 ht, quint32 hu, quint32 mt, quint32 mu, quint32 mm) {
        // Two free values are differences: heap_free is the third argument minus the fourth, and
        // partition_free is the first minus the second. heap_min passes through unchanged.
        expected << qMakePair(QStringLiteral("heap_free"), double(mt - mu))
                 << qMakePair(QStringLiteral("heap_min"), double(mm))
                 << qMakePair(QStringLiteral("partition_free"), double(ht - hu));
    });
    int navs = 0, valid = 0;
    // Only counted: navs takes every nav emission and valid only those flagged valid, for the
    // track size and sat count checks below.
    QObject::connect(&parser, &cTextLogParser::nav, [&](quint32, qint32, qint32, qint32, quint8, bool v) {
        ++navs;
        valid += v ? 1 : 0;
    });

    for (const QString &line : recordedLog())
        parser.parseLine(line);
    // the sink keeps the parser's order; compare the series the test follows
    QList<QPair<QString, double>> followed;
    // got also holds series not mirrored above, such as speed and sat, so only the mirrored names
    // are kept. The "ain" prefix takes every analog channel, and can_ain names do not start with
    // it.
    for (const auto &s : got) {
        static const QStringList mine{"vin", "csq", "cpu", "threads", "rpm", "fuel_level", "temp", "engine_time",
                                      "fuel_consumption", "odometer", "heap_free", "heap_min", "partition_free"};
        if (mine.contains(s.first) || s.first.startsWith(QLatin1String("ain")))
            followed << s;
    }
    // The lower bound keeps the comparison from passing on an empty or nearly empty log.
    ASSERT_GT(expected.size(), 100);
    EXPECT_EQ(followed, expected);
    // Each valid fix of this log adds exactly one track point; invalid ones add none.
    EXPECT_EQ(track.size(), valid);
    EXPECT_GT(valid, 50);
    // speed: one per pair of valid fixes with time between them, all plausible
    int speeds = 0;
    // Speed comes from pairs of valid fixes, so its count is not tied to navs; each value must lie
    // in [0, 400).
    for (const auto &s : got) {
        if (s.first == QLatin1String("speed")) {
            ++speeds;
            EXPECT_TRUE(s.second >= 0 && s.second < 400) << s.second;
        }
    }
    EXPECT_GT(speeds, 0);
    // Unlike the track, sat is sampled for every nav emission, valid or not.
    EXPECT_EQ(std::count_if(got.cbegin(), got.cend(), [](const QPair<QString, double> &s) { return s.first == "sat"; }),
              navs);
}

TEST(TelemetryTap, seriesNamesAreCheckedAgainstTheCatalogue)
{
    // Channel series are known for any number, e.g. ain3 or can_ain12, and fuel1_2_can needs both
    // of its numbers.
    for (const char *ok : {"vin", "ain3", "can_ain12", "fuel1_2_can", "fuel0", "speed", "heap_free", "counter7"})
        EXPECT_TRUE(cTelemetryTap::isKnownSeries(QString::fromLatin1(ok))) << ok;
    // Rejected: the empty name, the catalogue's placeholder "ainN", a bare "ain", a number on a
    // series without channels, and a CAN fuel name with only one number.
    for (const char *bad : {"", "ainN", "ain", "vin2", "fuel1_can", "nonsense"})
        EXPECT_FALSE(cTelemetryTap::isKnownSeries(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(cTelemetryTap::seriesUnit(QStringLiteral("ain4")), QStringLiteral("mV"));
    // 3000000000 is beyond the signed 32-bit range yet is written whole, with no exponent; 12.5
    // keeps its fraction and -40 its sign.
    EXPECT_EQ(csvNumber(3000000000.0), QStringLiteral("3000000000"));
    EXPECT_EQ(csvNumber(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(csvNumber(-40), QStringLiteral("-40"));
}

TEST(TelemetryTap, invalidFixesAndPositionsOffTheGlobeStayOutOfTheTrack)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    cTelemetryTap tap(&parser);
    // Through masToDegrees, 135000000 mas is 37.5 degrees and 198000000 mas is 55 degrees, so this
    // valid fix becomes the first point.
    parser.parseLine(QStringLiteral("sens_nd[0] = { timestamp = 10, longitude = 135000000, latitude = 198000000, is_valid = 1 }"));
    // Same place but is_valid = 0, so it is left out.
    parser.parseLine(QStringLiteral("sens_nd[0] = { timestamp = 11, longitude = 135000000, latitude = 198000000, is_valid = 0 }"));
    // 400000000 mas is about 111.1 degrees of latitude, off the globe, so this valid fix is left
    // out too.
    parser.parseLine(QStringLiteral("sens_nd[0] = { timestamp = 12, longitude = 135000000, latitude = 400000000, is_valid = 1 }"));
    // The negated position, -37.5 and -55 degrees, is on the globe and becomes the second point.
    parser.parseLine(QStringLiteral("sens_nd[0] = { timestamp = 13, longitude = -135000000, latitude = -198000000, is_valid = 1 }"));
    const QVector<sTrackPoint> t = tap.takeTrack();
    ASSERT_EQ(t.size(), 2);
    EXPECT_DOUBLE_EQ(t.at(0).lon, 37.5);
    EXPECT_DOUBLE_EQ(t.at(0).lat, 55.0);
    EXPECT_DOUBLE_EQ(t.at(1).lat, -55.0);
    // takeTrack hands over what was gathered and empties it, so a second call finds nothing.
    EXPECT_TRUE(tap.takeTrack().isEmpty());   // taken once
}

// Checks the GPX 1.1 structure a map tool relies on; returns the points.
QVector<QPair<double, double>> checkGpx(const QByteArray &xml, int *segments)
{
    QVector<QPair<double, double>> pts;
    QXmlStreamReader r(xml);
    // path is the stack of open element names, which lets a trkseg be checked to sit at
    // gpx/trk/trkseg.
    QStringList path;
    QDateTime lastTime;
    *segments = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path << r.name().toString();
            if (path.size() == 1) {
                EXPECT_EQ(r.name(), QLatin1String("gpx"));
                EXPECT_EQ(r.namespaceUri(), QLatin1String("http://www.topografix.com/GPX/1/1"));
                EXPECT_EQ(r.attributes().value(QLatin1String("version")), QLatin1String("1.1"));
                EXPECT_FALSE(r.attributes().value(QLatin1String("creator")).isEmpty());
            }
            if (r.name() == QLatin1String("trkseg")) {
                EXPECT_EQ(path.join(QLatin1Char('/')), QStringLiteral("gpx/trk/trkseg"));
                ++*segments;
                // Times need only rise within a segment, so a new segment starts the comparison
                // over.
                lastTime = QDateTime();
            }
            if (r.name() == QLatin1String("trkpt")) {
                bool okLat = false, okLon = false;
                const double lat = r.attributes().value(QLatin1String("lat")).toDouble(&okLat);
                const double lon = r.attributes().value(QLatin1String("lon")).toDouble(&okLon);
                // Latitude may reach ±90 at both ends, but longitude must stay below 180, so 180
                // itself fails.
                EXPECT_TRUE(okLat && okLon && lat >= -90 && lat <= 90 && lon >= -180 && lon < 180);
                pts << qMakePair(lat, lon);
                // children in the schema's order: ele, time, sat
                QStringList children;
                // readNextStartElement walks this trkpt's children and returns false at the
                // trkpt's end element, which it consumes. That is why the trkpt is popped from
                // path below, not in the end-element branch.
                while (r.readNextStartElement()) {
                    children << r.name().toString();
                    const QString text = r.readElementText();
                    if (children.last() == QLatin1String("time")) {
                        const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
                        // Each time must parse as ISO 8601 and be in UTC.
                        EXPECT_TRUE(t.isValid() && t.timeSpec() == Qt::UTC) << text.toStdString();
                        if (lastTime.isValid())
                            EXPECT_LE(lastTime, t) << "times out of order within a segment";
                        lastTime = t;
                    }
                }
                // Exactly these three children, in this order; a missing or extra child fails.
                EXPECT_EQ(children, (QStringList{"ele", "time", "sat"}));
                path.removeLast();
            }
        } else if (r.isEndElement()) {
            path.removeLast();
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return pts;
}

TEST(TelemetryTap, gpxWrittenFromARecordedLogIsWellFormedGpx11)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    cTelemetryTap tap(&parser);
    for (const QString &line : recordedLog())
        parser.parseLine(line);
    QVector<sTrackPoint> track = tap.takeTrack();
    ASSERT_GT(track.size(), 50);
    // a device reset: time runs backwards, a new segment starts
    track << sTrackPoint{1000, 10.5, -20.25, 3, 4};
    // The point appended above has device time 1000, before the recorded fixes (the test counts on
    // this), so writeGpx must start a second segment there. For the count of 2 below to hold, the
    // recorded track must itself be one non-decreasing run.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    // The name holds XML special characters, and checkGpx fails on any reader error, so they must
    // come out escaped.
    ASSERT_TRUE(writeGpx(&out, track, QStringLiteral("test <&> track"), &error)) << error.toStdString();
    int segments = 0;
    const auto pts = checkGpx(out.data(), &segments);
    ASSERT_EQ(pts.size(), track.size());
    EXPECT_EQ(segments, 2);
    EXPECT_DOUBLE_EQ(pts.last().first, 10.5);
    EXPECT_DOUBLE_EQ(pts.last().second, -20.25);
    // The first point must survive writing to within 1e-7 degrees.
    EXPECT_NEAR(pts.first().first, track.first().lat, 1e-7);

    // a device that fails is reported
    QFile full(QStringLiteral("/dev/full"));
    // Skipped where the device cannot be opened. Unbuffered, each write reaches the device, which
    // fails every write as a full disk does, so writeGpx must return false.
    if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        QVector<sTrackPoint> many(5000, track.first());
        EXPECT_FALSE(writeGpx(&full, many, QString(), &error));
    }
}

} // namespace

int main(int argc, char **argv)
{
    return lmtest::run(argc, argv, false);
}
