#include "logmonitor/textlogparser.h"

#include "logeng/logengine.h"
#include "logmonitor/datareader.h"
#include "logmonitor/datawriter.h"
#include "logmonitor/textlogparser_p.h"
#include "vkbase/loggroups.h"
#include "vkbase/timescale.h"

#include <QDateTime>
#include <QStringList>

#include <climits>

namespace {

constexpr int kIdlePauseMs = 50;

using vklog::sSpan;

// Conversions of captured text, as QString's decimal conversions do them:
// the plain digits that nearly every record carries are read here, anything
// else (signs, exotic digits, overlong text) goes to Qt's own conversion.
inline bool plainDigit(QChar c, unsigned *v)
{
    *v = unsigned(c.unicode()) - unsigned('0');
    return *v <= 9u;
}

quint32 toU32(const QString &s, sSpan v, bool *okOut = nullptr)
{
    bool ok = false;
    quint32 r = 0;
    if (v.isValid()) {
        const QChar *p = s.constData() + v.from;
        int k = 0;
        quint64 x = 0;
        unsigned dv = 0;
        if (v.len <= 10) {
            while (k < v.len && plainDigit(p[k], &dv)) {
                x = x * 10 + dv;
                ++k;
            }
        }
        if (v.len > 0 && k == v.len) {
            ok = x <= 0xFFFFFFFFull;
            r = ok ? quint32(x) : 0;
        } else {
            r = v.ref(s).toUInt(&ok, 10);
            if (!ok)
                r = 0;
        }
    }
    if (okOut)
        *okOut = ok;
    return r;
}

qint32 toI32(const QString &s, sSpan v)
{
    if (!v.isValid())
        return 0;
    const QChar *p = s.constData() + v.from;
    const bool negative = v.len > 1 && p[0] == QLatin1Char('-');
    const int first = negative ? 1 : 0;
    if (v.len - first >= 1 && v.len - first <= 10) {
        qint64 x = 0;
        int k = first;
        unsigned dv = 0;
        while (k < v.len && plainDigit(p[k], &dv)) {
            x = x * 10 + dv;
            ++k;
        }
        if (k == v.len) {
            if (negative)
                x = -x;
            return (x >= INT_MIN && x <= INT_MAX) ? qint32(x) : 0;
        }
    }
    bool ok = false;
    const int r = v.ref(s).toInt(&ok, 10);
    return ok ? r : 0;
}

quint16 toU16(const QString &s, sSpan v)
{
    if (!v.isValid())
        return 0;
    const QChar *p = s.constData() + v.from;
    if (v.len >= 1 && v.len <= 5) {
        unsigned x = 0, dv = 0;
        int k = 0;
        while (k < v.len && plainDigit(p[k], &dv)) {
            x = x * 10 + dv;
            ++k;
        }
        if (k == v.len)
            return x <= 0xFFFFu ? quint16(x) : 0;
    }
    bool ok = false;
    const ushort r = v.ref(s).toUShort(&ok, 10);
    return ok ? r : 0;
}

// The odometer is unsigned: read it so, whole up to 2^32 - 1. A negative
// value still arrives wrapped, as it always did.
quint32 toOdometer(const QString &s, sSpan v)
{
    bool ok = false;
    const quint32 r = toU32(s, v, &ok);
    return ok ? r : static_cast<quint32>(toI32(s, v));
}

double toReal(const QString &s, sSpan v)
{
    if (!v.isValid())
        return 0.0;
    bool ok = false;
    const double r = v.ref(s).toDouble(&ok);
    return ok ? r : 0.0;
}

// Channel numbers in record names: 16 bits, of which the low 8 are used.
quint8 channel(const QString &s, sSpan v)
{
    return static_cast<quint8>(toU16(s, v));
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

// QRegExp's case-insensitive matching compares characters lowered.
inline ushort lowered(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return ushort(u >= 'A' && u <= 'Z' ? u + 32 : u);
    return c.toLower().unicode();
}

// Whether lower (ASCII, lower case) stands at i, compared the way QRegExp's
// case-insensitive matching compares characters.
bool atNoCase(const QChar *d, int n, int i, QLatin1String lower)
{
    if (i < 0 || i + lower.size() > n)
        return false;
    for (int k = 0; k < lower.size(); ++k)
        if (lowered(d[i + k]) != lower.at(k).unicode())
            return false;
    return true;
}

// Index of `lower` (starting with a letter) in line at or after from,
// compared as above; -1 if absent. Every line is searched for the free-text
// records, so the first letter is looked for before anything else.
int indexOfNoCase(const QString &line, QLatin1String lower, int from = 0)
{
    const QChar *d = line.constData();
    const int n = line.size();
    const ushort first = ushort(lower.at(0).unicode());
    for (int i = from, last = n - lower.size(); i <= last; ++i) {
        const ushort u = d[i].unicode();
        if (u < 0x80 ? (u | 0x20) != first : lowered(d[i]) != first)
            continue;
        if (atNoCase(d, n, i, lower))
            return i;
    }
    return -1;
}

inline int skipSpace(const QChar *d, int n, int i)
{
    while (i < n && d[i].isSpace())
        ++i;
    return i;
}

inline int skipDigits(const QChar *d, int n, int i)
{
    while (i < n && d[i].isDigit())
        ++i;
    return i;
}

inline bool isChar(const QChar *d, int n, int i, char c)
{
    return i < n && d[i].unicode() == ushort(uchar(c));
}

} // namespace

namespace vklog {

cLineScan::cLineScan(const QString &line)
    : m_line(line), m_d(line.constData()), m_n(line.size()), m_first(skipSpace(m_d, m_n, 0))
{
}

int cLineScan::lastBrace() const
{
    if (m_lastBrace == -2)
        m_lastBrace = m_line.lastIndexOf(QLatin1Char('}'));
    return m_lastBrace;
}

bool cLineScan::startsWith(const char *name) const
{
    int i = m_first;
    for (const char *p = name; *p && *p != '#'; ++p, ++i)
        if (!isChar(m_d, m_n, i, *p))
            return false;
    return true;
}

// Every quantifier of the head is followed by a character it cannot take
// ("[", "]", "=", "{" or a letter of the name), so the head matches in one
// way only; the tail's greedy ".*" is what needs the last "}".
bool cLineScan::matchRecord(const char *name, eTail tail, sSpan *caps) const
{
    const QChar *d = m_d;
    const int n = m_n;
    int i = m_first;
    int c = 0;
    for (const char *p = name; *p; ++p) {
        if (*p == '#') {
            const int a = i;
            i = skipDigits(d, n, i);
            if (i == a)
                return false;
            caps[c++] = sSpan{a, i - a};
        } else {
            if (!isChar(d, n, i, *p))
                return false;
            ++i;
        }
    }
    if (!isChar(d, n, i, '['))
        return false;
    const int a = ++i;
    i = skipDigits(d, n, i);
    if (i == a || !isChar(d, n, i, ']'))
        return false;
    i = skipSpace(d, n, i + 1);
    if (!isChar(d, n, i, '='))
        return false;
    i = skipSpace(d, n, i + 1);
    if (!isChar(d, n, i, '{'))
        return false;
    const int open = i++;
    const int close = lastBrace();
    if (close <= open)
        return false;
    if (tail == eTail::Body) {
        // \s*(.*)\s*\}: the leading blanks are the first \s*'s, the rest up
        // to the last "}" is the body (its trailing blanks included).
        const int from = skipSpace(d, n, i);
        caps[c] = sSpan{from, close - from};
        return true;
    }
    // .*KEY\s*=\s*(\d+).*\}: the greedy ".*" leaves the last KEY after which
    // the number is complete and a "}" still follows.
    const QLatin1String key(tail == eTail::LastMv ? "mv" : "value");
    for (int j = close - key.size(); j >= i; --j) {
        if (d[j].unicode() != ushort(uchar(key.at(0).toLatin1())))
            continue;
        int k = 1;
        while (k < key.size() && d[j + k].unicode() == ushort(uchar(key.at(k).toLatin1())))
            ++k;
        if (k < key.size())
            continue;
        int e = skipSpace(d, n, j + key.size());
        if (!isChar(d, n, e, '='))
            continue;
        const int from = skipSpace(d, n, e + 1);
        e = skipDigits(d, n, from);
        if (e == from || e > close)
            continue;
        caps[c] = sSpan{from, e - from};
        return true;
    }
    return false;
}

// The greedy ".*" means the task count is the last "Cnt_tasks:" with digits
// after it; the load is the number after the first "Cpu usage:" that has one
// and lies before that count. As a backtracking pattern this took quadratic
// time on a line of repeated "Cpu usage: 1 ".
bool matchCpu(const QString &line, sSpan *load, sSpan *tasks)
{
    static const QLatin1String kCpu("cpu usage:");
    static const QLatin1String kTasks("cnt_tasks:");
    const QChar *d = line.constData();
    const int n = line.size();
    int countAt = -1, countFrom = 0, countEnd = 0;
    for (int i = indexOfNoCase(line, kTasks); i >= 0; i = indexOfNoCase(line, kTasks, i + 1)) {
        const int from = skipSpace(d, n, i + kTasks.size());
        const int e = skipDigits(d, n, from);
        if (e > from) {
            countAt = i;
            countFrom = from;
            countEnd = e;
        }
    }
    if (countAt < 0)
        return false;
    for (int i = indexOfNoCase(line, kCpu); i >= 0; i = indexOfNoCase(line, kCpu, i + 1)) {
        const int from = skipSpace(d, n, i + kCpu.size());
        int e = skipDigits(d, n, from);
        if (e == from)
            continue;
        while (isChar(d, n, e, '.'))
            ++e;
        e = skipDigits(d, n, e);
        if (e > countAt)
            return false;   // every later start ends later still
        *load = sSpan{from, e - from};
        *tasks = sSpan{countFrom, countEnd - countFrom};
        return true;
    }
    return false;
}

// Every quantifier is followed by a character it cannot take, so each start
// matches in one way only; the first start that matches is the match.
bool matchMem(const QString &line, sSpan caps[5])
{
    static const QLatin1String kPartition("partition total/used/free:");
    static const QLatin1String kHeap("heap total/used/free:");
    static const QLatin1String kMin("heap free min:");
    const QChar *d = line.constData();
    const int n = line.size();
    // "\s*(\d+)/(\d+)/\d+\.\s*" from i: the two captures, the position after.
    auto triple = [&](int i, sSpan *a, sSpan *b) {
        i = skipSpace(d, n, i);
        int e = skipDigits(d, n, i);
        if (e == i || !isChar(d, n, e, '/'))
            return -1;
        *a = sSpan{i, e - i};
        i = e + 1;
        e = skipDigits(d, n, i);
        if (e == i || !isChar(d, n, e, '/'))
            return -1;
        *b = sSpan{i, e - i};
        i = e + 1;
        e = skipDigits(d, n, i);
        if (e == i || !isChar(d, n, e, '.'))
            return -1;
        return skipSpace(d, n, e + 1);
    };
    for (int s = indexOfNoCase(line, kPartition); s >= 0; s = indexOfNoCase(line, kPartition, s + 1)) {
        sSpan c[5];
        int i = triple(s + kPartition.size(), &c[0], &c[1]);
        if (i < 0 || !atNoCase(d, n, i, kHeap))
            continue;
        i = triple(i + kHeap.size(), &c[2], &c[3]);
        if (i < 0 || !atNoCase(d, n, i, kMin))
            continue;
        i = skipSpace(d, n, i + kMin.size());
        const int e = skipDigits(d, n, i);
        if (e == i)
            continue;
        c[4] = sSpan{i, e - i};
        for (int k = 0; k < 5; ++k)
            caps[k] = c[k];
        return true;
    }
    return false;
}

void findFields(const QString &line, sSpan body, const char *const *keys, int count, sSpan *values)
{
    for (int k = 0; k < count; ++k)
        values[k] = sSpan();
    const QChar *d = line.constData();
    const int end = body.from + body.len;
    auto trimmed = [d](int a, int b) {
        while (a < b && d[a].isSpace())
            ++a;
        while (b > a && d[b - 1].isSpace())
            --b;
        return sSpan{a, b - a};
    };
    for (int piece = body.from; piece <= end;) {
        int comma = piece;
        int eq1 = -1, eq2 = -1;
        for (; comma < end; ++comma) {
            const ushort u = d[comma].unicode();
            if (u == ',')
                break;
            if (u == '=') {
                if (eq1 < 0)
                    eq1 = comma;
                else if (eq2 < 0)
                    eq2 = comma;
            }
        }
        if (eq1 >= 0) {
            const sSpan key = trimmed(piece, eq1);
            for (int k = 0; k < count; ++k) {
                const char *name = keys[k];
                int m = 0;
                while (m < key.len && name[m] && d[key.from + m].unicode() == ushort(uchar(name[m])))
                    ++m;
                if (m == key.len && !name[m]) {
                    values[k] = trimmed(eq1 + 1, eq2 >= 0 ? eq2 : comma);
                    break;
                }
            }
        }
        piece = comma + 1;
    }
}

} // namespace vklog

cTextLogParser::cTextLogParser(cDataReader *reader, QObject *parent)
    : QThread(parent),
      m_reader(reader),
      m_writer(new cDataWriter(this))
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
    using vklog::eTail;
    const vklog::cLineScan scan(line);
    // Captures of the record that matched: the name's numbers, then the body
    // or the number.
    sSpan c[3];
    auto record = [&](const char *name, eTail tail) { return scan.startsWith(name) && scan.matchRecord(name, tail, c); };
    // The values of keys in the body capture at, in the order of keys.
    sSpan v[8];
    auto fields = [&](int at, std::initializer_list<const char *> keys) {
        vklog::findFields(line, c[at], keys.begin(), int(keys.size()), v);
    };
    auto u32 = [&](sSpan s) { return toU32(line, s); };

    // 1. navigation
    if (record("sens_nd", eTail::Body)) {
        fields(0, {"timestamp", "longitude", "latitude", "altitude", "sat_count", "is_valid"});
        emit nav(u32(v[0]), toI32(line, v[1]), toI32(line, v[2]), toI32(line, v[3]), static_cast<quint8>(u32(v[4])),
                 u32(v[5]) == 1);
    }

    // 2. GSM
    if (record("mng_gsm", eTail::Body)) {
        fields(0, {"net_name", "csq", "net_state"});
        QString net = v[0].ref(line).toString();
        if (net == QLatin1String("nil"))
            net.clear();
        emit gsm(net, static_cast<quint8>(u32(v[1])), static_cast<quint8>(u32(v[2])));
    }

    // 3. analog inputs
    if (record("ain#", eTail::Body)) {
        fields(1, {"mv"});
        emit ain(channel(line, c[0]), u32(v[0]));
    } else if (record("can_ain#", eTail::Body)) {
        fields(1, {"mv"});
        emit canain(channel(line, c[0]), u32(v[0]));
    }

    // 4. digital inputs
    if (record("din#", eTail::Body)) {
        fields(1, {"value"});
        emit din(channel(line, c[0]), static_cast<quint8>(u32(v[0])));
    } else if (record("can_din#", eTail::Body)) {
        fields(1, {"value"});
        emit candin(channel(line, c[0]), static_cast<quint8>(u32(v[0])));
    }

    // 5. fuel
    if (record("fuel#", eTail::Body)) {
        fields(1, {"value", "t"});
        emit fuel(channel(line, c[0]), toReal(line, v[0]), u32(v[1]));
    } else if (record("fuel#_#_can", eTail::Body)) {
        fields(2, {"value", "t"});
        emit canfuel(channel(line, c[0]), channel(line, c[1]), toReal(line, v[0]), u32(v[1]));
    }

    // 6. CAN bus values, two record names for the same data
    if (record("veh_bus__values__log", eTail::Body) || record("can_log", eTail::Body)) {
        fields(0, {"engine_turn_speed", "fuel_level", "engine_temperature", "engine_time_all", "fuel_consumption_all",
                   "track_all"});
        emit canLog(static_cast<quint16>(u32(v[0])), static_cast<quint16>(u32(v[1])),
                    static_cast<qint16>(toI32(line, v[2])), u32(v[3]), u32(v[4]), toOdometer(line, v[5]));
    }

    // 7. supply voltages
    if (record("vin", eTail::LastMv))
        emit vin(u32(c[0]));
    else if (record("ext_vin", eTail::LastMv))
        emit extvin(u32(c[0]));
    else if (record("vscap", eTail::LastMv))
        emit vscap(u32(c[0]));

    // 8. counters
    if (record("counter#", eTail::LastValue))
        emit counter(channel(line, c[0]), u32(c[1]));
    else if (record("can_counter#", eTail::LastValue))
        emit cancounter(channel(line, c[0]), u32(c[1]));

    // 9. flow meters
    if (record("fmeter#", eTail::LastValue))
        emit fmeter(channel(line, c[0]), u32(c[1]));

    // 10. storage channels
    if (record("stor_chnl_#", eTail::Body)) {
        fields(1, {"id_max", "id_min", "tm_oldest", "tm_oldest_unack", "cnt_unack", "cnt_unack_losted",
                   "cnt_ack_from_start", "cnt_add_from_start"});
        emit stor(channel(line, c[0]), u32(v[0]), u32(v[1]), u32(v[2]), u32(v[3]), u32(v[4]), u32(v[5]), u32(v[6]),
                  u32(v[7]));
    }

    // 11. server channels
    if (record("tracker_#", eTail::Body)) {
        fields(1, {"cnt_ack", "cnt_ack_realtime", "cnt_noack", "cnt_connect"});
        emit tracker(channel(line, c[0]), u32(v[0]), u32(v[1]), u32(v[2]), u32(v[3]));
    }

    // 12. buttons
    {
        const bool isSos = record("flag_sos", eTail::Body);
        if (isSos || record("flag_call_request", eTail::Body)) {
            fields(0, {"off_on_counter", "on_off_counter", "state"});
            const quint32 presses = u32(v[0]);
            const quint32 releases = u32(v[1]);
            const bool state = toU16(line, v[2]) == 1;
            if (isSos)
                emit sos(presses, releases, state);
            else
                emit callreq(presses, releases, state);
        }
    }

    // 13. processor load and memory, anywhere in a line
    sSpan load, tasks;
    sSpan m[5];
    if (vklog::matchCpu(line, &load, &tasks)) {
        emit cpu(toReal(line, load), toU16(line, tasks));
    } else if (vklog::matchMem(line, m)) {
        emit mem(u32(m[0]), u32(m[1]), u32(m[2]), u32(m[3]), u32(m[4]));
    }

    // 14. external CAN flags
    if (record("can_log_ext", eTail::Body)) {
        fields(0, {"flags_high", "flags_low"});
        emit canlogext(u32(v[0]), u32(v[1]));
    }
}
