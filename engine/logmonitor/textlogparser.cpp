#include "logmonitor/textlogparser.h"

#include "logeng/logengine.h"
#include "logmonitor/datareader.h"
#include "logmonitor/datawriter.h"
#include "vkbase/loggroups.h"
#include "vkbase/timescale.h"

#include <QDateTime>
#include <QStringList>

namespace {

constexpr int kIdlePauseMs = 50;

quint32 toU32(const QString &s)
{
    bool ok = false;
    const uint v = s.toUInt(&ok, 10);
    return ok ? v : 0;
}

qint32 toI32(const QString &s)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

quint16 toU16(const QString &s)
{
    bool ok = false;
    const ushort v = s.toUShort(&ok, 10);
    return ok ? v : 0;
}

// The odometer is unsigned: read it so, whole up to 2^32 - 1. A negative
// value still arrives wrapped, as it always did.
quint32 toOdometer(const QString &s)
{
    bool ok = false;
    const uint v = s.toUInt(&ok, 10);
    if (ok)
        return v;
    return static_cast<quint32>(toI32(s));
}

double toReal(const QString &s)
{
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : 0.0;
}

// Channel numbers in record names: 16 bits, of which the low 8 are used.
quint8 channel(const QString &s)
{
    return static_cast<quint8>(toU16(s));
}

// Same as replacing "\s*$" with nothing: QRegExp's \s is QChar::isSpace.
void chopTrailingSpace(QString &line)
{
    int n = line.size();
    while (n > 0 && line.at(n - 1).isSpace())
        --n;
    if (n != line.size())
        line.truncate(n);
}

// The anchored record patterns can only match where the text after the
// leading blanks starts with the record's name; checking that first spares
// running some twenty patterns on every line. Never changes a result.
bool startsWithName(const QStringRef &rest, const char *name)
{
    return rest.startsWith(QLatin1String(name));
}

// QRegExp's case-insensitive matching compares characters lowered.
inline ushort lowered(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return ushort(u >= 'A' && u <= 'Z' ? u + 32 : u);
    return c.toLower().unicode();
}

// Index of `lower` (ASCII, lower case) in line at or after from, compared the
// way QRegExp's case-insensitive matching compares characters; -1 if absent.
int indexOfNoCase(const QString &line, QLatin1String lower, int from = 0)
{
    const int n = lower.size();
    const QChar *d = line.constData();
    for (int i = from, last = line.size() - n; i <= last; ++i) {
        int k = 0;
        while (k < n && lowered(d[i + k]) == lower.at(k).unicode())
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

bool containsNoCase(const QString &line, QLatin1String lower)
{
    return indexOfNoCase(line, lower) >= 0;
}

int skipSpace(const QString &s, int i)
{
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

int skipDigits(const QString &s, int i)
{
    while (i < s.size() && s.at(i).isDigit())
        ++i;
    return i;
}

// The processor-load record, "Cpu usage:\s*(\d+\.*\d*).*Cnt_tasks:\s*(\d+)"
// (case-insensitive, anywhere in the line), matched in linear time: as a
// backtracking pattern it took quadratic time on a line of repeated
// "Cpu usage: 1 ". The greedy ".*" means the task count is the last
// "Cnt_tasks:" with digits after it; the load is the number after the first
// "Cpu usage:" that has one and lies before that count.
bool matchCpu(const QString &line, QString *load, QString *tasks)
{
    static const QLatin1String kCpu("cpu usage:");
    static const QLatin1String kTasks("cnt_tasks:");
    int countAt = -1, countFrom = 0, countEnd = 0;
    for (int i = indexOfNoCase(line, kTasks); i >= 0; i = indexOfNoCase(line, kTasks, i + 1)) {
        const int d = skipSpace(line, i + kTasks.size());
        const int e = skipDigits(line, d);
        if (e > d) {
            countAt = i;
            countFrom = d;
            countEnd = e;
        }
    }
    if (countAt < 0)
        return false;
    *tasks = line.mid(countFrom, countEnd - countFrom);
    for (int i = indexOfNoCase(line, kCpu); i >= 0; i = indexOfNoCase(line, kCpu, i + 1)) {
        const int d = skipSpace(line, i + kCpu.size());
        int e = skipDigits(line, d);
        if (e == d)
            continue;
        while (e < line.size() && line.at(e) == QLatin1Char('.'))
            ++e;
        e = skipDigits(line, e);
        if (e > countAt)
            return false;   // every later start ends later still
        *load = line.mid(d, e - d);
        return true;
    }
    return false;
}

QRegExp rx2(const char *pattern, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return QRegExp(QString::fromLatin1(pattern), cs, QRegExp::RegExp2);
}

} // namespace

struct cTextLogParser::sPatterns
{
    QRegExp sensNd = rx2(R"(^\s*sens_nd\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp mngGsm = rx2(R"(^\s*mng_gsm\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp ain = rx2(R"(^\s*ain(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canAin = rx2(R"(^\s*can_ain(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp din = rx2(R"(^\s*din(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canDin = rx2(R"(^\s*can_din(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp fuel = rx2(R"(^\s*fuel(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canFuel = rx2(R"(^\s*fuel(\d+)_(\d+)_can\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp vehBus = rx2(R"(^\s*veh_bus__values__log\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canLog = rx2(R"(^\s*can_log\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp vin = rx2(R"(^\s*vin\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    QRegExp extVin = rx2(R"(^\s*ext_vin\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    QRegExp vscap = rx2(R"(^\s*vscap\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    QRegExp counter = rx2(R"(^\s*counter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp canCounter = rx2(R"(^\s*can_counter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp fmeter = rx2(R"(^\s*fmeter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp stor = rx2(R"(^\s*stor_chnl_(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp tracker = rx2(R"(^\s*tracker_(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp sos = rx2(R"(^\s*flag_sos\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp callReq = rx2(R"(^\s*flag_call_request\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp mem = rx2(R"(Partition total/used/free:\s*(\d+)/(\d+)/\d+\.\s*Heap total/used/free:\s*(\d+)/(\d+)/\d+\.\s*Heap free min:\s*(\d+))",
                      Qt::CaseInsensitive);
    QRegExp canLogExt = rx2(R"(^\s*can_log_ext\[\d+\]\s*=\s*\{\s*(.*)\s*\})");

    // Compiled once for the program; every parser starts from a copy.
    static const sPatterns &prototype()
    {
        static const sPatterns p;
        return p;
    }
};

cTextLogParser::cTextLogParser(cDataReader *reader, QObject *parent)
    : QThread(parent),
      m_reader(reader),
      m_writer(new cDataWriter(this)),
      m_rx(new sPatterns(sPatterns::prototype()))
{
}

cTextLogParser::~cTextLogParser()
{
    stopParsing();
    if (isRunning() && !wait(5000)) {
        terminate();
        wait();
    }
}

QList<QRegExp> cTextLogParser::buildFilters(const QString &filter)
{
    QList<QRegExp> out;
    const QString text = filter.isEmpty() ? QStringLiteral("*") : filter;
    const QStringList pieces = text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString piece : pieces) {
        piece = piece.trimmed();
        if (piece.isEmpty())
            continue;
        // Record names carry indexes in brackets; users mean them literally.
        piece.replace(QLatin1String("["), QLatin1String("\\["));
        piece.replace(QLatin1String("]"), QLatin1String("\\]"));
        if (piece == QLatin1String("*"))
            piece = QStringLiteral(".*");
        out.append(QRegExp(piece, Qt::CaseInsensitive, QRegExp::RegExp));
    }
    return out;
}

QString cTextLogParser::filterError(const QString &filter)
{
    for (const QRegExp &rx : buildFilters(filter)) {
        if (!rx.isValid())
            return tr("'%1': %2").arg(rx.pattern(), rx.errorString());
    }
    return QString();
}

void cTextLogParser::setFilter(const QString &filter)
{
    m_filters = buildFilters(filter);
    for (const QRegExp &rx : qAsConst(m_filters)) {
        if (!rx.isValid())
            logs::get()->addMessage(tr("Filter expression '%1' is not valid and matches nothing: %2")
                                        .arg(rx.pattern(), rx.errorString()),
                                    iLogEngine::WARNING, QDateTime::currentDateTime(),
                                    QString::fromLatin1(vk::LOG_LOCAL), QString::fromLatin1(vk::LOG_LOCAL));
    }
}

void cTextLogParser::changeFilter(const QString &filter)
{
    QList<QRegExp> next = buildFilters(filter);
    QMutexLocker l(&m_filterMutex);
    m_nextFilters = std::move(next);
    m_filterChanged = true;
}

void cTextLogParser::startParsing(const QString &filter)
{
    if (isRunning()) {
        // A parser that is already on its way out is waited for, so that a
        // quick reconnect is not silently left without one.
        if (!stopRequested())
            return;
        wait();
    }
    setFilter(filter);
    {
        QMutexLocker l(&m_filterMutex);
        m_filterChanged = false;
    }
    m_writer->prepare();
    {
        QMutexLocker l(&m_stopMutex);
        m_stop = false;
    }
    start(QThread::HighestPriority);
}

void cTextLogParser::stopParsing()
{
    {
        QMutexLocker l(&m_stopMutex);
        m_stop = true;
    }
    // A running parser stops the writer itself once it has handed over the
    // lines still waiting in the reader, so the tail of a connection is kept.
    if (!isRunning())
        m_writer->stopIt();
}

bool cTextLogParser::stopRequested()
{
    QMutexLocker l(&m_stopMutex);
    return m_stop;
}

void cTextLogParser::run()
{
    try {
        while (!stopRequested()) {
            QByteArray raw;
            const QString line = m_reader ? m_reader->takeLine(&raw) : QString();
            if (raw.isEmpty()) {
                vk::sleepMs(kIdlePauseMs);
            } else {
                // The recording gets the device's bytes; the view the cut line.
                m_writer->appendBytes(raw);
                if (!line.isEmpty())
                    parseLine(line);
            }
        }
        // Complete lines still in the reader belong to this connection.
        while (m_reader && m_reader->hasCompleteLine()) {
            QByteArray raw;
            const QString line = m_reader->takeLine(&raw);
            m_writer->appendBytes(raw);
            if (!line.isEmpty())
                parseLine(line);
        }
    } catch (...) {
        logs::get()->addMessage(tr("Log parser stopped on an internal error"), iLogEngine::ERROR,
                                QDateTime::currentDateTime(), QString::fromLatin1(vk::LOG_LOCAL),
                                QString::fromLatin1(vk::LOG_LOCAL));
    }
    m_writer->stopIt();
}

void cTextLogParser::parseLine(QString line)
{
    {
        QMutexLocker l(&m_filterMutex);
        if (m_filterChanged) {
            m_filters.swap(m_nextFilters);
            m_filterChanged = false;
        }
    }
    static const QString kAnything = QStringLiteral(".*");
    for (const QRegExp &rx : qAsConst(m_filters)) {
        // ".*" (the "*" filter) matches every line; no need to run it.
        if (rx.pattern() == kAnything || rx.indexIn(line, 0) != -1) {
            chopTrailingSpace(line);
            emit lineFound(line);
        }
    }
    extractRecords(line);
}

QHash<QString, QString> cTextLogParser::extractFields(const QString &body)
{
    QHash<QString, QString> fields;
    const QVector<QStringRef> pairs = body.splitRef(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QStringRef &pair : pairs) {
        const QVector<QStringRef> parts = pair.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() < 2)
            continue;
        fields.insert(parts.at(0).trimmed().toString(), parts.at(1).trimmed().toString());
    }
    return fields;
}

void cTextLogParser::extractRecords(const QString &line)
{
    sPatterns &p = *m_rx;
    int first = 0;
    while (first < line.size() && line.at(first).isSpace())
        ++first;
    const QStringRef rest = line.midRef(first);
    auto named = [&rest](const char *name) { return startsWithName(rest, name); };

    // 1. navigation
    if (named("sens_nd") && p.sensNd.indexIn(line) != -1) {
        const auto f = extractFields(p.sensNd.cap(1));
        emit nav(toU32(f.value(QStringLiteral("timestamp"))), toI32(f.value(QStringLiteral("longitude"))),
                 toI32(f.value(QStringLiteral("latitude"))), toI32(f.value(QStringLiteral("altitude"))),
                 static_cast<quint8>(toU32(f.value(QStringLiteral("sat_count")))),
                 toU32(f.value(QStringLiteral("is_valid"))) == 1);
    }

    // 2. GSM
    if (named("mng_gsm") && p.mngGsm.indexIn(line) != -1) {
        const auto f = extractFields(p.mngGsm.cap(1));
        QString net = f.value(QStringLiteral("net_name"));
        if (net == QLatin1String("nil"))
            net.clear();
        emit gsm(net, static_cast<quint8>(toU32(f.value(QStringLiteral("csq")))),
                 static_cast<quint8>(toU32(f.value(QStringLiteral("net_state")))));
    }

    // 3. analog inputs
    if (named("ain") && p.ain.indexIn(line) != -1) {
        emit ain(channel(p.ain.cap(1)), toU32(extractFields(p.ain.cap(2)).value(QStringLiteral("mv"))));
    } else if (named("can_ain") && p.canAin.indexIn(line) != -1) {
        emit canain(channel(p.canAin.cap(1)), toU32(extractFields(p.canAin.cap(2)).value(QStringLiteral("mv"))));
    }

    // 4. digital inputs
    if (named("din") && p.din.indexIn(line) != -1) {
        emit din(channel(p.din.cap(1)),
                 static_cast<quint8>(toU32(extractFields(p.din.cap(2)).value(QStringLiteral("value")))));
    } else if (named("can_din") && p.canDin.indexIn(line) != -1) {
        emit candin(channel(p.canDin.cap(1)),
                    static_cast<quint8>(toU32(extractFields(p.canDin.cap(2)).value(QStringLiteral("value")))));
    }

    // 5. fuel
    if (named("fuel") && p.fuel.indexIn(line) != -1) {
        const auto f = extractFields(p.fuel.cap(2));
        emit fuel(channel(p.fuel.cap(1)), toReal(f.value(QStringLiteral("value"))),
                  toU32(f.value(QStringLiteral("t"))));
    } else if (named("fuel") && p.canFuel.indexIn(line) != -1) {
        const auto f = extractFields(p.canFuel.cap(3));
        emit canfuel(channel(p.canFuel.cap(1)), channel(p.canFuel.cap(2)),
                     toReal(f.value(QStringLiteral("value"))), toU32(f.value(QStringLiteral("t"))));
    }

    // 6. CAN bus values, two record names for the same data
    {
        QRegExp *rx = nullptr;
        if (named("veh_bus__values__log") && p.vehBus.indexIn(line) != -1)
            rx = &p.vehBus;
        else if (named("can_log") && p.canLog.indexIn(line) != -1)
            rx = &p.canLog;
        if (rx) {
            const auto f = extractFields(rx->cap(1));
            emit canLog(static_cast<quint16>(toU32(f.value(QStringLiteral("engine_turn_speed")))),
                        static_cast<quint16>(toU32(f.value(QStringLiteral("fuel_level")))),
                        static_cast<qint16>(toI32(f.value(QStringLiteral("engine_temperature")))),
                        toU32(f.value(QStringLiteral("engine_time_all"))),
                        toU32(f.value(QStringLiteral("fuel_consumption_all"))),
                        toOdometer(f.value(QStringLiteral("track_all"))));
        }
    }

    // 7. supply voltages
    if (named("vin") && p.vin.indexIn(line) != -1)
        emit vin(toU32(p.vin.cap(1)));
    else if (named("ext_vin") && p.extVin.indexIn(line) != -1)
        emit extvin(toU32(p.extVin.cap(1)));
    else if (named("vscap") && p.vscap.indexIn(line) != -1)
        emit vscap(toU32(p.vscap.cap(1)));

    // 8. counters
    if (named("counter") && p.counter.indexIn(line) != -1)
        emit counter(channel(p.counter.cap(1)), toU32(p.counter.cap(2)));
    else if (named("can_counter") && p.canCounter.indexIn(line) != -1)
        emit cancounter(channel(p.canCounter.cap(1)), toU32(p.canCounter.cap(2)));

    // 9. flow meters
    if (named("fmeter") && p.fmeter.indexIn(line) != -1)
        emit fmeter(channel(p.fmeter.cap(1)), toU32(p.fmeter.cap(2)));

    // 10. storage channels
    if (named("stor_chnl_") && p.stor.indexIn(line) != -1) {
        const auto f = extractFields(p.stor.cap(2));
        emit stor(channel(p.stor.cap(1)), toU32(f.value(QStringLiteral("id_max"))),
                  toU32(f.value(QStringLiteral("id_min"))), toU32(f.value(QStringLiteral("tm_oldest"))),
                  toU32(f.value(QStringLiteral("tm_oldest_unack"))), toU32(f.value(QStringLiteral("cnt_unack"))),
                  toU32(f.value(QStringLiteral("cnt_unack_losted"))),
                  toU32(f.value(QStringLiteral("cnt_ack_from_start"))),
                  toU32(f.value(QStringLiteral("cnt_add_from_start"))));
    }

    // 11. server channels
    if (named("tracker_") && p.tracker.indexIn(line) != -1) {
        const auto f = extractFields(p.tracker.cap(2));
        emit tracker(channel(p.tracker.cap(1)), toU32(f.value(QStringLiteral("cnt_ack"))),
                     toU32(f.value(QStringLiteral("cnt_ack_realtime"))), toU32(f.value(QStringLiteral("cnt_noack"))),
                     toU32(f.value(QStringLiteral("cnt_connect"))));
    }

    // 12. buttons
    {
        const bool isSos = named("flag_sos") && p.sos.indexIn(line) != -1;
        if (isSos || (named("flag_call_request") && p.callReq.indexIn(line) != -1)) {
            const auto f = extractFields(isSos ? p.sos.cap(1) : p.callReq.cap(1));
            const quint32 presses = toU32(f.value(QStringLiteral("off_on_counter")));
            const quint32 releases = toU32(f.value(QStringLiteral("on_off_counter")));
            const bool state = toU16(f.value(QStringLiteral("state"))) == 1;
            if (isSos)
                emit sos(presses, releases, state);
            else
                emit callreq(presses, releases, state);
        }
    }

    // 13. processor load and memory, anywhere in a line
    QString load, tasks;
    if (matchCpu(line, &load, &tasks)) {
        emit cpu(toReal(load), toU16(tasks));
    } else if (containsNoCase(line, QLatin1String("partition total/used/free:")) && p.mem.indexIn(line) != -1) {
        emit mem(toU32(p.mem.cap(1)), toU32(p.mem.cap(2)), toU32(p.mem.cap(3)), toU32(p.mem.cap(4)),
                 toU32(p.mem.cap(5)));
    }

    // 14. external CAN flags
    if (named("can_log_ext") && p.canLogExt.indexIn(line) != -1) {
        const auto f = extractFields(p.canLogExt.cap(1));
        emit canlogext(toU32(f.value(QStringLiteral("flags_high"))), toU32(f.value(QStringLiteral("flags_low"))));
    }
}
