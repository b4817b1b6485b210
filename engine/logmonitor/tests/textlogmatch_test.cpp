// The telemetry records are matched by hand-written matchers, not by their
// regular expressions. These tests hold the expressions and the extractor
// that used them, and check that the matchers take exactly what each
// expression takes, and that the parser emits exactly what the old one did,
// on generated lines (hostile ones among them: other digits and blanks,
// missing or repeated braces, names and keys) and on recorded logs.
#include "lmtestsupport.h"
#include "logmonitor/parserjson.h"
#include "logmonitor/textlogparser.h"
#include "logmonitor/textlogparser_p.h"
#include "vkbase/text1251.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegExp>
#include <QTextCodec>

#include <random>

namespace {

// Builds a QRegExp in RegExp2 syntax, where quantifiers are greedy; what the patterns below
// capture depends on that greediness. The match is case-sensitive unless cs says otherwise.
QRegExp rx2(const char *pattern, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return QRegExp(QString::fromLatin1(pattern), cs, QRegExp::RegExp2);
}

// The record patterns as the parser used them.
struct sPatterns
{
    // Anchored at the line start after blanks. The greedy (.*) runs to the last '}' of the line,
    // so the capture starts at the first non-blank after '{' and keeps any blanks before that
    // brace; text after the brace is ignored. For "sens_nd[0] = { a = 1 } x" the capture is "a = 1
    // ".
    QRegExp sensNd = rx2(R"(^\s*sens_nd\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp mngGsm = rx2(R"(^\s*mng_gsm\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    // The channel number is the first capture and the body the second. \d also takes non-ASCII
    // digits, which channel() then turns into 0.
    QRegExp ain = rx2(R"(^\s*ain(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canAin = rx2(R"(^\s*can_ain(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp din = rx2(R"(^\s*din(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canDin = rx2(R"(^\s*can_din(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp fuel = rx2(R"(^\s*fuel(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    // Two channel numbers. A plain fuel line fails this pattern because it needs '_' after the
    // first number, and a CAN fuel line fails the plain one because that needs '[' there.
    QRegExp canFuel = rx2(R"(^\s*fuel(\d+)_(\d+)_can\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp vehBus = rx2(R"(^\s*veh_bus__values__log\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp canLog = rx2(R"(^\s*can_log\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    // The greedy .* before mv makes this take the last "mv = digits" that has a '}' somewhere
    // after it. Nothing requires a boundary before mv, so a key such as "mvmv" also ends in a
    // match.
    QRegExp vin = rx2(R"(^\s*vin\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    QRegExp extVin = rx2(R"(^\s*ext_vin\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    QRegExp vscap = rx2(R"(^\s*vscap\[\d+\]\s*=\s*\{.*mv\s*=\s*(\d+).*\})");
    // Same shape as vin, keyed on value: the last "value = digits" that still has a closing brace
    // after it.
    QRegExp counter = rx2(R"(^\s*counter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp canCounter = rx2(R"(^\s*can_counter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp fmeter = rx2(R"(^\s*fmeter(\d+)\[\d+\]\s*=\s*\{.*value\s*=\s*(\d+).*\})");
    QRegExp stor = rx2(R"(^\s*stor_chnl_(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp tracker = rx2(R"(^\s*tracker_(\d+)\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp sos = rx2(R"(^\s*flag_sos\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    QRegExp callReq = rx2(R"(^\s*flag_call_request\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
    // Case-insensitive and unanchored, so it matches anywhere in a line. \.* admits any number of
    // dots, so "1..5" is one capture, and the greedy .* takes the last Cnt_tasks. For "x cpu
    // usage: 12.5% cnt_tasks: 7" the captures are "12.5" and "7".
    QRegExp cpu = rx2(R"(Cpu usage:\s*(\d+\.*\d*).*Cnt_tasks:\s*(\d+))", Qt::CaseInsensitive);
    // Five captures: partition total and used, heap total and used, and the heap minimum. The two
    // free figures must be present but are not captured.
    QRegExp mem = rx2(R"(Partition total/used/free:\s*(\d+)/(\d+)/\d+\.\s*Heap total/used/free:\s*(\d+)/(\d+)/\d+\.\s*Heap free min:\s*(\d+))",
                      Qt::CaseInsensitive);
    QRegExp canLogExt = rx2(R"(^\s*can_log_ext\[\d+\]\s*=\s*\{\s*(.*)\s*\})");
};

// Conversions as the reference applied them. Text the Qt conversion rejects, such as an absent
// field, an out-of-range number like "4294967296" or non-ASCII digits, becomes 0.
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

// Tries unsigned first, then signed with its bits kept, so "-5" becomes 4294967291; text neither
// accepts becomes 0.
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

// Reads the number as 16 bits, then cuts it to 8. "300" becomes 44, while "70000" fails toUShort
// and becomes 0.
quint8 channel(const QString &s)
{
    return static_cast<quint8>(toU16(s));
}

// The extractor as it was, on the patterns, emitting through out's signals.
class cPatternReference
{
public:
    // Runs every pattern over line and emits the matching signals of out, in a fixed section
    // order. The comparisons below are order-sensitive, so the section order is part of what is
    // checked.
    void extract(cTextLogParser &out, const QString &line);

private:
    sPatterns m_p;
};

void cPatternReference::extract(cTextLogParser &out, const QString &line)
{
    // Each cap call reads the captures of the last indexIn on the same pattern, so it must follow
    // that call on this line. named always returns true, so no pattern is skipped because of the
    // record name.
    sPatterns &p = m_p;
    // Every pattern on every line: no shortcut in the reference.
    auto named = [](const char *) { return true; };

    // 1. navigation
    if (named("sens_nd") && p.sensNd.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.sensNd.cap(1));
        // An absent field reads as 0, so a record without is_valid is an invalid fix, and altitude
        // and sat_count default to 0; the satellite count is cut to 8 bits.
        emit out.nav(toU32(f.value(QStringLiteral("timestamp"))), toI32(f.value(QStringLiteral("longitude"))),
                 toI32(f.value(QStringLiteral("latitude"))), toI32(f.value(QStringLiteral("altitude"))),
                 static_cast<quint8>(toU32(f.value(QStringLiteral("sat_count")))),
                 toU32(f.value(QStringLiteral("is_valid"))) == 1);
    }

    // 2. GSM
    if (named("mng_gsm") && p.mngGsm.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.mngGsm.cap(1));
        // The literal network name "nil" becomes the empty name.
        QString net = f.value(QStringLiteral("net_name"));
        if (net == QLatin1String("nil"))
            net.clear();
        emit out.gsm(net, static_cast<quint8>(toU32(f.value(QStringLiteral("csq")))),
                 static_cast<quint8>(toU32(f.value(QStringLiteral("net_state")))));
    }

    // 3. analog inputs
    if (named("ain") && p.ain.indexIn(line) != -1) {
        // Both patterns are anchored to their own names, so a line matches at most one of them,
        // and the else changes nothing but the search order.
        emit out.ain(channel(p.ain.cap(1)), toU32(cTextLogParser::extractFields(p.ain.cap(2)).value(QStringLiteral("mv"))));
    } else if (named("can_ain") && p.canAin.indexIn(line) != -1) {
        emit out.canain(channel(p.canAin.cap(1)), toU32(cTextLogParser::extractFields(p.canAin.cap(2)).value(QStringLiteral("mv"))));
    }

    // 4. digital inputs
    if (named("din") && p.din.indexIn(line) != -1) {
        emit out.din(channel(p.din.cap(1)),
                 static_cast<quint8>(toU32(cTextLogParser::extractFields(p.din.cap(2)).value(QStringLiteral("value")))));
    } else if (named("can_din") && p.canDin.indexIn(line) != -1) {
        emit out.candin(channel(p.canDin.cap(1)),
                    static_cast<quint8>(toU32(cTextLogParser::extractFields(p.canDin.cap(2)).value(QStringLiteral("value")))));
    }

    // 5. fuel
    if (named("fuel") && p.fuel.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.fuel.cap(2));
        // The value field is read as a real number and t as an unsigned 32-bit number.
        emit out.fuel(channel(p.fuel.cap(1)), toReal(f.value(QStringLiteral("value"))),
                  toU32(f.value(QStringLiteral("t"))));
    } else if (named("fuel") && p.canFuel.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.canFuel.cap(3));
        emit out.canfuel(channel(p.canFuel.cap(1)), channel(p.canFuel.cap(2)),
                     toReal(f.value(QStringLiteral("value"))), toU32(f.value(QStringLiteral("t"))));
    }

    // 6. CAN bus values, two record names for the same data
    {
        // veh_bus__values__log is preferred to can_log, and both bodies are read with the same
        // keys.
        QRegExp *rx = nullptr;
        if (named("veh_bus__values__log") && p.vehBus.indexIn(line) != -1)
            rx = &p.vehBus;
        else if (named("can_log") && p.canLog.indexIn(line) != -1)
            rx = &p.canLog;
        if (rx) {
            const auto f = cTextLogParser::extractFields(rx->cap(1));
            // The casts truncate: engine_turn_speed and fuel_level keep their low 16 bits, and
            // engine_temperature is read signed and cut to 16 bits. track_all goes through
            // toOdometer, so a negative reading keeps its bits.
            emit out.canLog(static_cast<quint16>(toU32(f.value(QStringLiteral("engine_turn_speed")))),
                        static_cast<quint16>(toU32(f.value(QStringLiteral("fuel_level")))),
                        static_cast<qint16>(toI32(f.value(QStringLiteral("engine_temperature")))),
                        toU32(f.value(QStringLiteral("engine_time_all"))),
                        toU32(f.value(QStringLiteral("fuel_consumption_all"))),
                        toOdometer(f.value(QStringLiteral("track_all"))));
        }
    }

    // 7. supply voltages
    if (named("vin") && p.vin.indexIn(line) != -1)
        emit out.vin(toU32(p.vin.cap(1)));
    else if (named("ext_vin") && p.extVin.indexIn(line) != -1)
        emit out.extvin(toU32(p.extVin.cap(1)));
    else if (named("vscap") && p.vscap.indexIn(line) != -1)
        emit out.vscap(toU32(p.vscap.cap(1)));

    // 8. counters
    if (named("counter") && p.counter.indexIn(line) != -1)
        emit out.counter(channel(p.counter.cap(1)), toU32(p.counter.cap(2)));
    else if (named("can_counter") && p.canCounter.indexIn(line) != -1)
        emit out.cancounter(channel(p.canCounter.cap(1)), toU32(p.canCounter.cap(2)));

    // 9. flow meters
    if (named("fmeter") && p.fmeter.indexIn(line) != -1)
        emit out.fmeter(channel(p.fmeter.cap(1)), toU32(p.fmeter.cap(2)));

    // 10. storage channels
    if (named("stor_chnl_") && p.stor.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.stor.cap(2));
        emit out.stor(channel(p.stor.cap(1)), toU32(f.value(QStringLiteral("id_max"))),
                  toU32(f.value(QStringLiteral("id_min"))), toU32(f.value(QStringLiteral("tm_oldest"))),
                  toU32(f.value(QStringLiteral("tm_oldest_unack"))), toU32(f.value(QStringLiteral("cnt_unack"))),
                  toU32(f.value(QStringLiteral("cnt_unack_losted"))),
                  toU32(f.value(QStringLiteral("cnt_ack_from_start"))),
                  toU32(f.value(QStringLiteral("cnt_add_from_start"))));
    }

    // 11. server channels
    if (named("tracker_") && p.tracker.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.tracker.cap(2));
        emit out.tracker(channel(p.tracker.cap(1)), toU32(f.value(QStringLiteral("cnt_ack"))),
                     toU32(f.value(QStringLiteral("cnt_ack_realtime"))), toU32(f.value(QStringLiteral("cnt_noack"))),
                     toU32(f.value(QStringLiteral("cnt_connect"))));
    }

    // 12. buttons
    {
        // flag_sos wins when both buttons would match; the same three keys are read for either
        // one.
        const bool isSos = named("flag_sos") && p.sos.indexIn(line) != -1;
        if (isSos || (named("flag_call_request") && p.callReq.indexIn(line) != -1)) {
            const auto f = cTextLogParser::extractFields(isSos ? p.sos.cap(1) : p.callReq.cap(1));
            const quint32 presses = toU32(f.value(QStringLiteral("off_on_counter")));
            const quint32 releases = toU32(f.value(QStringLiteral("on_off_counter")));
            // The button counts as pressed only when state is exactly 1; a value beyond 16 bits
            // fails toU16 and reads 0.
            const bool state = toU16(f.value(QStringLiteral("state"))) == 1;
            if (isSos)
                emit out.sos(presses, releases, state);
            else
                emit out.callreq(presses, releases, state);
        }
    }

    // 13. processor load and memory, anywhere in a line
    if (p.cpu.indexIn(line) != -1) {
        // A line holding both a load record and a memory record emits only the load.
        emit out.cpu(toReal(p.cpu.cap(1)), toU16(p.cpu.cap(2)));
    } else if (p.mem.indexIn(line) != -1) {
        emit out.mem(toU32(p.mem.cap(1)), toU32(p.mem.cap(2)), toU32(p.mem.cap(3)), toU32(p.mem.cap(4)),
                 toU32(p.mem.cap(5)));
    }

    // 14. external CAN flags
    if (named("can_log_ext") && p.canLogExt.indexIn(line) != -1) {
        const auto f = cTextLogParser::extractFields(p.canLogExt.cap(1));
        // The canLog pattern needs '[' right after "can_log", so a can_log_ext line reaches only
        // this section.
        emit out.canlogext(toU32(f.value(QStringLiteral("flags_high"))), toU32(f.value(QStringLiteral("flags_low"))));
    }
}

// Every emission of one line, as the JSON lines of `veska_cli parse`.
class cEmissions
{
public:
    // m_parser is declared before m_sink, so it is built first and the sink can take its address
    // here; each JSON line the sink produces is appended to m_out.
    cEmissions() : m_sink(&m_parser, [this](const QByteArray &json) { m_out << QString::fromUtf8(json); })
    {
        m_parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    }
    // Runs the parser's own matchers on the line and returns the JSON of every emission, in order.
    QStringList parsed(const QString &line)
    {
        m_out.clear();
        m_parser.parseLine(line);
        return m_out;
    }
    // The reference emits through the same parser's signals, so both sides pass through one sink
    // and one conversion to JSON.
    QStringList referenced(const QString &line)
    {
        m_out.clear();
        m_reference.extract(m_parser, line);
        return m_out;
    }

private:
    cTextLogParser m_parser{nullptr};
    cParserJsonSink m_sink;
    cPatternReference m_reference;
    QStringList m_out;
};

// Lines made of the pieces records are made of, and of pieces that a
// careless matcher would take for them.
class cLineMaker
{
public:
    // A fixed seed makes each test build the same lines on every run.
    explicit cLineMaker(quint32 seed) : m_random(seed) {}

    // A record of the given name ("#" for a channel number), built as the
    // device writes them, with every piece now and then dropped, doubled or
    // replaced, and stray pieces put anywhere.
    QString line(const char *name)
    {
        QString s;
        // Each piece is kept as it is with odds of 20 in 24. Otherwise it is dropped, doubled,
        // replaced by a stray token, or preceded by one, each with odds of 1 in 24.
        auto piece = [&](const QString &text) {
            switch (pick(24)) {
            case 0: break;                                  // dropped
            case 1: s += text + text; break;                // doubled
            case 2: s += pickFrom(); break;                 // replaced
            case 3: s += pickFrom() + text; break;          // something before it
            default: s += text;
            }
        };
        // Zero to two blank tokens.
        auto blanks = [&] {
            for (int n = int(pick(3)); n > 0; --n)
                s += token(kBlanks);
        };
        blanks();
        QString head;
        // Each '#' becomes its own number, so "fuel#_#_can" gets two independent numbers; the
        // finished name then goes through piece like every other part.
        for (const char *p = name; *p; ++p)
            head += *p == '#' ? number() : QString(QLatin1Char(*p));
        piece(head);
        piece(QStringLiteral("["));
        piece(number());
        piece(QStringLiteral("]"));
        blanks();
        piece(QStringLiteral("="));
        blanks();
        piece(QStringLiteral("{"));
        // Zero to six "key = number" fields, with a comma between fields but none after the last.
        for (int n = int(pick(7)); n > 0; --n) {
            blanks();
            piece(token(kKeys));
            blanks();
            piece(QStringLiteral("="));
            blanks();
            piece(number());
            if (n > 1)
                piece(QStringLiteral(","));
        }
        blanks();
        piece(QStringLiteral("}"));
        // pick(4) gives 0 to 3 and the loop runs while n > 1, so 0, 0, 1 or 2 stray tokens follow
        // the closing brace.
        for (int n = int(pick(4)); n > 1; --n)
            s += pickFrom();
        return s;
    }

    // Free text of the given pieces, numbers, blanks and stray pieces.
    QString text(const QStringList &pieces)
    {
        // Up to 11 items. Each is a number, a blank or a stray token with odds of 1 in 5 each, or
        // one of pieces with odds of 2 in 5. pieces must not be empty, since pick(0) would wrap.
        QString s;
        for (int n = int(pick(12)); n > 0; --n) {
            switch (pick(5)) {
            case 0: s += number(); break;
            case 1: s += token(kBlanks); break;
            case 2: s += pickFrom(); break;
            default: s += pieces.at(int(pick(quint32(pieces.size()))));
            }
        }
        return s;
    }
private:
    // Uniform in [0, n - 1]. n must be at least 1, because n - 1 wraps when n is 0.
    quint32 pick(quint32 n) { return std::uniform_int_distribution<quint32>(0, n - 1)(m_random); }
    // N is deduced from the array, so a list can grow without a count kept beside it.
    template <int N>
    QString token(const char16_t *const (&list)[N])
    {
        return QString::fromUtf16(list[pick(N)]);
    }
    // Two times in three a plain number below 100000, otherwise one of the tricky digit strings.
    QString number() { return pick(3) ? QString::number(pick(100000)) : token(kDigits); }
    QString pickFrom()
    {
        // Blanks, digits, names and keys each with odds of 1 in 6, and punctuation with odds of 2
        // in 6.
        switch (pick(6)) {
        case 0: return token(kBlanks);
        case 1: return token(kDigits);
        case 2: return token(kNames);
        case 3: return token(kKeys);
        default: return token(kPunct);
        }
    }

    // Every pick draws from this one engine, so adding or reordering picks changes every later
    // line.
    std::mt19937 m_random;
    // ASCII blanks, no-break, ideographic and em spaces; "\r" as lines keep it.
    static constexpr const char16_t *kBlanks[] = {u" ", u"  ", u"\t", u"\u00a0", u"\u3000", u"\u2003", u"\r", u"\v"};
    // Plain numbers, and digits QChar::isDigit takes that the conversions do not.
    static constexpr const char16_t *kDigits[] = {u"0", u"7", u"42", u"300", u"70000", u"4294967295", u"4294967296",
                                                  u"-5", u"+3", u"12.5", u"62.0", u"1e5", u"999999", u"1000000",
                                                  u"\u0663", u"\uff11\uff12", u"3\u0664", u"0000000000012", u"-0.0"};
    static constexpr const char16_t *kNames[] = {u"sens_nd", u"mng_gsm", u"ain", u"can_ain", u"din", u"can_din",
                                                 u"fuel", u"_can", u"veh_bus__values__log", u"can_log", u"vin",
                                                 u"ext_vin", u"vscap", u"counter", u"can_counter", u"fmeter",
                                                 u"stor_chnl_", u"tracker_", u"flag_sos", u"flag_call_request",
                                                 u"can_log_ext", u"SENS_ND", u"x"};
    static constexpr const char16_t *kKeys[] = {
        u"mv", u"value", u"mvmv", u"MV", u"timestamp", u"longitude", u"latitude", u"altitude", u"sat_count",
        u"is_valid", u"net_name", u"nil", u"csq", u"net_state", u"t", u"engine_turn_speed", u"fuel_level",
        u"engine_temperature", u"engine_time_all", u"fuel_consumption_all", u"track_all", u"id_max",
        u"cnt_ack", u"cnt_connect", u"off_on_counter", u"on_off_counter", u"state", u"flags_high", u"flags_low",
        u"Cpu usage:", u"CNT_TASKS:", u"cnt_tasks:", u"Partition total/used/free:", u"PART\u0130TION total/used/free:",
        u"Heap total/used/free:", u"heap free min:", u"Heap free min:", u"\u212Aey", u"\u00e9t\u00e9", u"\u0436"};
    static constexpr const char16_t *kPunct[] = {u"[", u"]", u"[0]", u"[12]", u" = ", u"=", u"{", u"}", u" { ",
                                                 u" } ", u",", u", ", u"/", u".", u"\"", u"\\", u"_", u"\u0001"};
};

// Namespace-scope definitions of the static constexpr arrays. token binds a reference to them, an
// odr-use that needs such a definition before C++17; from C++17 on, these definitions are still
// allowed.
constexpr const char16_t *cLineMaker::kBlanks[];
constexpr const char16_t *cLineMaker::kDigits[];
constexpr const char16_t *cLineMaker::kNames[];
constexpr const char16_t *cLineMaker::kKeys[];
constexpr const char16_t *cLineMaker::kPunct[];

// One record: its name, the eTail kind handed to the matcher, and the member of sPatterns that
// holds its pattern.
struct sRecordPattern
{
    const char *name;   // "#" for each "(\d+)" of the name
    vklog::eTail tail;
    // A pointer to member, so p.*pattern selects this record's pattern in a given sPatterns
    // instance.
    QRegExp sPatterns::*pattern;
};

// 21 records, one for each pattern above except the load and memory patterns, which have matchers
// of their own.
const sRecordPattern kRecords[] = {
    {"sens_nd", vklog::eTail::Body, &sPatterns::sensNd},
    {"mng_gsm", vklog::eTail::Body, &sPatterns::mngGsm},
    {"ain#", vklog::eTail::Body, &sPatterns::ain},
    {"can_ain#", vklog::eTail::Body, &sPatterns::canAin},
    {"din#", vklog::eTail::Body, &sPatterns::din},
    {"can_din#", vklog::eTail::Body, &sPatterns::canDin},
    {"fuel#", vklog::eTail::Body, &sPatterns::fuel},
    {"fuel#_#_can", vklog::eTail::Body, &sPatterns::canFuel},
    {"veh_bus__values__log", vklog::eTail::Body, &sPatterns::vehBus},
    {"can_log", vklog::eTail::Body, &sPatterns::canLog},
    {"vin", vklog::eTail::LastMv, &sPatterns::vin},
    {"ext_vin", vklog::eTail::LastMv, &sPatterns::extVin},
    {"vscap", vklog::eTail::LastMv, &sPatterns::vscap},
    {"counter#", vklog::eTail::LastValue, &sPatterns::counter},
    {"can_counter#", vklog::eTail::LastValue, &sPatterns::canCounter},
    {"fmeter#", vklog::eTail::LastValue, &sPatterns::fmeter},
    {"stor_chnl_#", vklog::eTail::Body, &sPatterns::stor},
    {"tracker_#", vklog::eTail::Body, &sPatterns::tracker},
    {"flag_sos", vklog::eTail::Body, &sPatterns::sos},
    {"flag_call_request", vklog::eTail::Body, &sPatterns::callReq},
    {"can_log_ext", vklog::eTail::Body, &sPatterns::canLogExt},
};

// What a pattern captured, or nothing when it did not match.
QStringList patternCaptures(QRegExp &rx, const QString &line)
{
    // Gives an empty list on no match. Otherwise the first entry of capturedTexts, the whole
    // match, is dropped, leaving the groups in order; every pattern here has a group, so an empty
    // list always means no match.
    if (rx.indexIn(line) == -1)
        return {};
    QStringList caps = rx.capturedTexts();
    caps.removeFirst();
    return caps;
}

// The text of the first count spans, in order, for comparison with patternCaptures.
QStringList spans(const QString &line, const vklog::sSpan *caps, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << caps[i].ref(line).toString();
    return out;
}

// Recorded logs: the mixed log of the benchmarks and the telemetry seeds of
// the fuzzer, cut into lines as the reader cuts them.
QStringList recordedLines()
{
    // The fixture log plus every file in the seed folder; files that cannot be opened are skipped
    // without notice.
    QStringList files{QStringLiteral(LOGMON_FIXTURE_LOG)};
    const QDir seeds(QStringLiteral(LOGMON_FUZZ_SEEDS));
    for (const QString &f : seeds.entryList(QDir::Files))
        files << seeds.filePath(f);
    QStringList out;
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Split on '\n' only, so '\r' stays on each line and an empty line follows a final
        // newline. Bytes are decoded through vk::fromLocal8, the Windows-1251 table checked
        // further down.
        for (const QByteArray &raw : f.readAll().split('\n'))
            out << vk::fromLocal8(raw);
    }
    return out;
}

TEST(TextLogMatch, everyRecordMatcherTakesWhatItsPatternTakes)
{
    sPatterns p;
    cLineMaker maker(20261213);
    const QStringList recorded = recordedLines();
    ASSERT_GT(recorded.size(), 3000);
    int matched = 0;
    for (const sRecordPattern &r : kRecords) {
        QRegExp &rx = p.*r.pattern;
        // captureCount runs from 1 up to 3 for fuel#_#_can, which caps[3] covers.
        const int groups = rx.captureCount();
        QStringList lines = recorded;
        for (int i = 0; i < 6000; ++i)
            lines << maker.line(r.name);
        for (const QString &line : qAsConst(lines)) {
            const QStringList expected = patternCaptures(rx, line);
            vklog::sSpan caps[3];
            const vklog::cLineScan scan(line);
            // matchRecord must agree with the pattern on whether the line matches, then span for
            // span on the captures.
            const bool found = scan.matchRecord(r.name, r.tail, caps);
            ASSERT_EQ(found, !expected.isEmpty()) << r.name << ": " << line.toStdString();
            if (found) {
                ++matched;
                ASSERT_EQ(spans(line, caps, groups), expected) << r.name << ": " << line.toStdString();
                // A match also requires startsWith to report the record name.
                ASSERT_TRUE(scan.startsWith(r.name)) << r.name << ": " << line.toStdString();
            }
        }
    }
    // With 21 records this means more than 10500 matches in all, so the generated lines must often
    // match, not only fail.
    EXPECT_GT(matched, 21 * 500);   // the lines reach the interesting cases
}

TEST(TextLogMatch, loadAndMemoryMatchersTakeWhatTheirPatternsTake)
{
    sPatterns p;
    cLineMaker maker(77);
    QStringList lines = recordedLines();
    // Load pieces in mixed case, with single and doubled dots, a percent sign and digits, for
    // free-text lines.
    const QStringList cpuPieces{QStringLiteral("Cpu usage:"), QStringLiteral("cpu USAGE: "), QStringLiteral("Cnt_tasks:"),
                                QStringLiteral("CNT_TASKS: "), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("%"), QStringLiteral("1"), QStringLiteral("23")};
    for (int i = 0; i < 20000; ++i)
        lines << maker.text(cpuPieces);
    // Built to reach the memory record: numbers and dots where it wants them.
    for (int i = 0; i < 4000; ++i) {
        // n is a generated body ending in the digit 1. %1 is n on one line in three and "12"
        // otherwise; %2 is n on one line in five and a blank otherwise. %3 always puts n right
        // after the minimum 7, so any leading digits of n join that capture.
        const QString n = maker.line("") + QLatin1String("1");
        lines << QStringLiteral("Partition total/used/free: %1/2/3.%2Heap total/used/free:4/5/6. Heap free min: 7%3")
                     .arg(i % 3 ? QStringLiteral("12") : n, i % 5 ? QStringLiteral(" ") : n, n);
    }
    int cpus = 0, mems = 0;
    for (const QString &line : qAsConst(lines)) {
        // caps serves both matchers: the load uses the first two spans, memory all five.
        vklog::sSpan caps[5];
        const QStringList cpu = patternCaptures(p.cpu, line);
        ASSERT_EQ(vklog::matchCpu(line, &caps[0], &caps[1]), !cpu.isEmpty()) << line.toStdString();
        if (!cpu.isEmpty()) {
            ++cpus;
            ASSERT_EQ(spans(line, caps, 2), cpu) << line.toStdString();
        }
        const QStringList mem = patternCaptures(p.mem, line);
        // Memory is checked on every line too, including the ones built for the load matcher.
        ASSERT_EQ(vklog::matchMem(line, caps), !mem.isEmpty()) << line.toStdString();
        if (!mem.isEmpty()) {
            ++mems;
            ASSERT_EQ(spans(line, caps, 5), mem) << line.toStdString();
        }
    }
    EXPECT_GT(cpus, 200);
    EXPECT_GT(mems, 500);
}

TEST(TextLogMatch, bodyFieldsAreFoundAsExtractFieldsCutsThem)
{
    cLineMaker maker(5);
    // findFields must find each of these 8 keys exactly when extractFields has it, with the same
    // text. The span given covers the whole body, from 0 to its length.
    const char *const keys[] = {"mv", "value", "t", "timestamp", "net_name", "state", "csq", "is_valid"};
    for (int i = 0; i < 20000; ++i) {
        const QString body = maker.line("");
        const QHash<QString, QString> expected = cTextLogParser::extractFields(body);
        vklog::sSpan values[8];
        vklog::findFields(body, vklog::sSpan{0, body.size()}, keys, 8, values);
        for (int k = 0; k < 8; ++k) {
            const QString key = QString::fromUtf8(keys[k]);
            ASSERT_EQ(values[k].isValid(), expected.contains(key)) << key.toStdString() << " in " << body.toStdString();
            if (values[k].isValid())
                ASSERT_EQ(values[k].ref(body).toString(), expected.value(key)) << body.toStdString();
        }
    }
}

// The whole extractor, conversions and JSON included, against the one that
// ran the patterns: the same emissions for every line.
TEST(TextLogMatch, parserEmitsWhatThePatternExtractorEmitted)
{
    cEmissions e;
    cLineMaker maker(4242);
    QStringList lines = recordedLines();
    // 3000 lines for each record, 63000 in all, followed by 6000 free-text lines built from the
    // load and memory pieces.
    for (const sRecordPattern &r : kRecords)
        for (int k = 0; k < 3000; ++k)
            lines << maker.line(r.name);
    const QStringList freePieces{QStringLiteral("Cpu usage: "), QStringLiteral("Cnt_tasks: "), QStringLiteral("."),
                                 QStringLiteral("Partition total/used/free: 1/2/3. Heap total/used/free: 4/5/6. "),
                                 QStringLiteral("Heap free min: ")};
    for (int k = 0; k < 6000; ++k)
        lines << maker.text(freePieces);
    int emitted = 0;
    for (const QString &line : qAsConst(lines)) {
        // Comparing the JSON lines covers the number conversions and truncations, as well as which
        // signals fire and in what order.
        const QStringList expected = e.referenced(line);
        emitted += expected.size();
        ASSERT_EQ(e.parsed(line), expected) << line.toStdString();
    }
    // More than 10000 emissions in all, so the lines are far from all silent.
    EXPECT_GT(emitted, 10000);
}

// Numbers as the sink writes them, against Qt's shortest form.
TEST(TextLogMatch, realNumbersAreWrittenInQtsShortestForm)
{
    cTextLogParser parser(nullptr);
    QByteArray last;
    cParserJsonSink sink(&parser, [&](const QByteArray &json) { last = json; });
    std::mt19937 random(9);
    // Signed zeros, whole numbers around 1e5 and 1e6, powers of ten from 1e15 to 1e21, small
    // fractions, the smallest subnormal and the largest finite double.
    const double fixed[] = {0.0, -0.0, 1.0, -1.0, 18.0, 62.0, 12.5, 99999.0, 100000.0, 999999.0, 1000000.0,
                            -999999.0, 1e15, 1e16, 1e21, 0.1, 1e-5, 123456789.0, 5e-324, 1.7976931348623157e308};
    QVector<double> values(std::begin(fixed), std::end(fixed));
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes from 1e-8 to 1e20, and on odd i the value is rounded, so whole numbers of
        // every size are covered.
        const int exponent = std::uniform_int_distribution<int>(-8, 20)(random);
        double v = std::uniform_real_distribution<double>(-1, 1)(random) * std::pow(10.0, exponent);
        if (i % 2)
            v = std::round(v);
        values << v;
    }
    for (double v : qAsConst(values)) {
        // The signal is emitted directly, so only the sink's number writing is under test; threads
        // stays 1.
        emit parser.cpu(v, 1);
        const QByteArray expected = R"({"signal": "cpu", "cpu": )"
                                    + QString::number(v, 'g', QLocale::FloatingPointShortest).toLatin1()
                                    + R"(, "threads": 1})";
        ASSERT_EQ(last, expected) << v;
    }
}

// Device text is decoded through a table: every byte, and text of them, as
// the codec decodes it.
TEST(TextLogMatch, windows1251TextDecodesAsTheCodecDecodesIt)
{
    QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    ASSERT_NE(codec, nullptr);
    QByteArray all;
    // Every byte is decoded alone, and all 256 are also gathered for the longer checks below.
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        EXPECT_EQ(vk::fromLocal8(&c, 1), codec->toUnicode(&c, 1)) << b;
        all += c;
    }
    // The 256 bytes twice over, a 7-byte prefix through the pointer form, the UTF-8 reference
    // word, and empty input.
    all += all;
    EXPECT_EQ(vk::fromLocal8(all), codec->toUnicode(all));
    EXPECT_EQ(vk::fromLocal8(all.constData(), 7), codec->toUnicode(all.constData(), 7));
    EXPECT_EQ(vk::fromLocal8("\xcf\xf0\xe8\xe2\xe5\xf2"), QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442"));
    EXPECT_EQ(vk::fromLocal8(QByteArray()), codec->toUnicode(QByteArray()));
    // A null pointer gives a null QString, not merely an empty one.
    EXPECT_TRUE(vk::fromLocal8(nullptr).isNull());
}

TEST(TextLogMatch, hostileLinesTakeLinearTime)
{
    cEmissions e;
    const QString open = QStringLiteral("vin[0] = {");
    // Each line runs to hundreds of thousands of characters; the first is 100000 repeats of a
    // 7-character field, 700000 characters with no closing brace. A matcher that rescans the rest
    // of the line from each position would take quadratic time and miss the bound below.
    const QStringList lines{
        open + QStringLiteral("mv = 1 ").repeated(100000),                       // no closing brace
        open + QStringLiteral("mv = 1 }").repeated(100000),
        QStringLiteral("sens_nd[0] = {") + QStringLiteral(" ").repeated(500000),  // blanks, no brace
        QStringLiteral("counter1[0] = {") + QStringLiteral("value  =  ").repeated(100000) + QLatin1Char('}'),
        QStringLiteral("Partition total/used/free: 1/2/3. ").repeated(50000),
        QStringLiteral("stor_chnl_1[0] = {") + QStringLiteral("a=b=c,").repeated(100000) + QLatin1Char('}'),
    };
    QElapsedTimer t;
    t.start();
    for (const QString &line : lines)
        e.parsed(line);
    // All six lines together must parse within 3 seconds.
    EXPECT_LT(t.elapsed(), 3000);
}

} // namespace

int main(int argc, char **argv)
{
    return lmtest::run(argc, argv, false);
}
