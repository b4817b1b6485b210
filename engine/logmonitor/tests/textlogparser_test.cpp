// The telemetry grammar, the display filter, and the reader -> parser ->
// writer road over an in-memory port.
#include "lmtestsupport.h"
#include "logmonitor/datareader.h"
#include "logmonitor/datawriter.h"
#include "logmonitor/parserjson.h"
#include "logmonitor/textlogparser.h"
#include "portio/fakeport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocale>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Every emission of one parseLine call, as the JSON lines of `veska_cli parse`.
QStringList emissions(cTextLogParser &parser, const QString &line)
{
    QStringList out;
    // The sink is attached before parseLine runs, so every JSON line that call produces reaches
    // the lambda; out is captured by reference and returned once parseLine has finished.
    cParserJsonSink sink(&parser, [&](const QByteArray &json) { out << QString::fromUtf8(json); });
    parser.parseLine(line);
    return out;
}

// Gives only the telemetry records of one line: a fresh parser per call, so no state carries from
// one input line to the next.
QStringList telemetry(const QString &line)
{
    // No reader is attached; parseLine is driven directly on this thread.
    cTextLogParser parser(nullptr);
    // A filter that no test line contains keeps the shown-line JSON out of the result, which
    // leaves only the signal records to compare.
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    return emissions(parser, line);
}

// One input line and the exact JSON emissions it must produce, in order; an empty list means the
// line yields nothing at all.
struct sCase
{
    // Raw bytes of the line, decoded as UTF-8 before parsing.
    const char *line;
    QStringList expected;
};

TEST(TextLogParser, recordLinesEmitTheirSignalsWithConvertedArguments)
{
    // Worked conversions in this table: sat_count 257 cut to 8 bits gives 1; csq 300 gives 44 and
    // ain300 gives channel 44 (300 - 256); ain70000 fails the 16-bit conversion and gives 0;
    // can_din 260 gives 4; engine_turn_speed 70000 gives 4464 (70000 - 65536); engine_temperature
    // 40000 read as signed 16 bits gives -25536; track_all -1 wraps to 4294967295, while
    // 4294967296 overflows 32 bits and gives 0. Non-integers such as 1.5 and 12x give 0 for
    // integer fields.
    const sCase cases[] = {
        {"sens_nd[3] = { timestamp = 1300000000, longitude = 135000000, latitude = -36000000, altitude = 150, "
         "sat_count = 9, is_valid = 1 }",
         {R"({"signal": "nav", "tm": 1300000000, "lon": 135000000, "lat": -36000000, "alt": 150, "sat": 9, "valid": true})"}},
        // is_valid other than 1, sat_count cut to 8 bits
        {"  sens_nd[0]={timestamp=5,is_valid=2,sat_count=257}",
         {R"({"signal": "nav", "tm": 5, "lon": 0, "lat": 0, "alt": 0, "sat": 1, "valid": false})"}},
        // a record without any known key still emits, with zeros
        {"sens_nd[0] = { foo = 1 }",
         {R"({"signal": "nav", "tm": 0, "lon": 0, "lat": 0, "alt": 0, "sat": 0, "valid": false})"}},
        // malformed and out-of-range numbers give 0
        {"sens_nd[1] = { timestamp = 12x, longitude = 99999999999, latitude = -5, altitude = 1.5 }",
         {R"({"signal": "nav", "tm": 0, "lon": 0, "lat": -5, "alt": 0, "sat": 0, "valid": false})"}},
        {"mng_gsm[0] = { net_name = nil, csq = 17, net_state = 1 }",
         {R"({"signal": "gsm", "net": "", "csq": 17, "state": 1})"}},
        {"\tmng_gsm[12] = { net_name =  MTS RUS , csq = 300, net_state = 2 }",
         {R"({"signal": "gsm", "net": "MTS RUS", "csq": 44, "state": 2})"}},
        {"ain300[0] = { mv = 5 }", {R"({"signal": "ain", "num": 44, "val": 5})"}},
        {"can_ain3[1] = { mv = 12000 }", {R"({"signal": "canain", "num": 3, "val": 12000})"}},
        // a channel beyond 16 bits does not convert
        {"ain70000[0] = { mv = 1 }", {R"({"signal": "ain", "num": 0, "val": 1})"}},
        {"din1[0] = { value = 16 }", {R"({"signal": "din", "num": 1, "val": 16})"}},
        {"can_din2[0] = { value = 260 }", {R"({"signal": "candin", "num": 2, "val": 4})"}},
        {"fuel2_1_can[0] = { value = 12.5, t = 30 }",
         {R"({"signal": "canfuel", "num": 2, "chanel": 1, "val": 12.5, "t": 30})"}},
        {"fuel2[0] = { value = 12.5 }", {R"({"signal": "fuel", "num": 2, "val": 12.5, "t": 0})"}},
        {"veh_bus__values__log[0] = { engine_turn_speed = 70000, fuel_level = 55, engine_temperature = -40, "
         "engine_time_all = 3600, fuel_consumption_all = 900, track_all = 123456 }",
         {R"({"signal": "canLog", "rpm": 4464, "flevel": 55, "temp": -40, "uptime": 3600, "fconall": 900, "odometer": 123456})"}},
        // the second record name; the odometer is unsigned: 2^31 and more arrive whole
        {"can_log[0] = { engine_temperature = 40000, track_all = 3000000000 }",
         {R"({"signal": "canLog", "rpm": 0, "flevel": 0, "temp": -25536, "uptime": 0, "fconall": 0, "odometer": 3000000000})"}},
        {"can_log[0] = { track_all = 2147483648 }",
         {R"({"signal": "canLog", "rpm": 0, "flevel": 0, "temp": 0, "uptime": 0, "fconall": 0, "odometer": 2147483648})"}},
        {"can_log[0] = { track_all = 4294967295 }",
         {R"({"signal": "canLog", "rpm": 0, "flevel": 0, "temp": 0, "uptime": 0, "fconall": 0, "odometer": 4294967295})"}},
        {"can_log[0] = { track_all = 4294967296 }",
         {R"({"signal": "canLog", "rpm": 0, "flevel": 0, "temp": 0, "uptime": 0, "fconall": 0, "odometer": 0})"}},
        {"can_log[0] = { track_all = -1 }",
         {R"({"signal": "canLog", "rpm": 0, "flevel": 0, "temp": 0, "uptime": 0, "fconall": 0, "odometer": 4294967295})"}},
        // can_log_ext is not can_log: only the flags
        {"can_log_ext[7] = { flags_high = 1024, flags_low = 0 }",
         {R"({"signal": "canlogext", "high": 1024, "low": 0})"}},
        {"vin[0] = { mv = 12000 }", {R"({"signal": "vin", "val": 12000})"}},
        // greedy: the last mv inside the braces
        {"vin[0] = { mv = 1, x = 2, mv = 13800 }", {R"({"signal": "vin", "val": 13800})"}},
        {"ext_vin[0] = { mv = 24100 }", {R"({"signal": "extvin", "val": 24100})"}},
        {"vscap[0] = { state = 1, mv = 4900 }", {R"({"signal": "vscap", "val": 4900})"}},
        {"counter5[0] = { value = 7, value = 8 }", {R"({"signal": "counter", "num": 5, "val": 8})"}},
        {"can_counter1[2] = { value = 99 }", {R"({"signal": "cancounter", "num": 1, "val": 99})"}},
        {"fmeter0[0] = { flow = 3, value = 11 }", {R"({"signal": "fmeter", "num": 0, "val": 11})"}},
        {"stor_chnl_1[0] = { id_max = 10, id_min = 1, tm_oldest = 100, tm_oldest_unack = 101, cnt_unack = 2, "
         "cnt_unack_losted = 3, cnt_ack_from_start = 4, cnt_add_from_start = 5 }",
         {R"({"signal": "stor", "cnum": 1, "id_max": 10, "id_min": 1, "tm_oldest": 100, "tm_oldest_unack": 101, "cnt_unack": 2, "cnt_unack_losted": 3, "cnt_ack_from_start": 4, "cnt_add_from_start": 5})"}},
        {"tracker_0[0] = { cnt_ack = 1, cnt_ack_realtime = 2, cnt_noack = 3, cnt_connect = 4 }",
         {R"({"signal": "tracker", "cnum": 0, "cnt_ack": 1, "cnt_ack_realtime": 2, "cnt_noack": 3, "cnt_connect": 4})"}},
        {"flag_sos[0] = { off_on_counter = 3, on_off_counter = 2, state = 1 }",
         {R"({"signal": "sos", "presses": 3, "releases": 2, "state": true})"}},
        {"flag_call_request[0] = { off_on_counter = 1, on_off_counter = 1, state = 0 }",
         {R"({"signal": "callreq", "presses": 1, "releases": 1, "state": false})"}},
        // free text, any case, anywhere in the line
        {"CPU USAGE: 12.5% Cnt_tasks: 7", {R"({"signal": "cpu", "cpu": 12.5, "threads": 7})"}},
        {"[sys] cpu usage:3 cnt_tasks:70000", {R"({"signal": "cpu", "cpu": 3, "threads": 0})"}},
        // the first load with a number, the last task count after it
        {"Cpu usage: x Cpu usage: 4.5.. Cnt_tasks: 3 cnt_tasks: 8 Cnt_tasks: y",
         {R"({"signal": "cpu", "cpu": 4.5, "threads": 8})"}},
        {"Cnt_tasks: 3 Cpu usage: 1", {}},
        {"mon: Partition total/used/free: 1000/250/750. Heap total/used/free: 4000/1000/3000. Heap free min: 900",
         {R"({"signal": "mem", "hTotal": 1000, "hUsed": 250, "mTotal": 4000, "mUsed": 1000, "mMin": 900})"}},
        // a record line can also carry the load text: record first, then cpu
        {"din0[0] = { value = 1 } Cpu usage: 1 Cnt_tasks: 2",
         {R"({"signal": "din", "num": 0, "val": 1})", R"({"signal": "cpu", "cpu": 1, "threads": 2})"}},
        // the index must be present and be digits; names are case-sensitive and anchored
        {"sens_nd[] = { timestamp = 1 }", {}},
        {"sens_nd[a] = { timestamp = 1 }", {}},
        {"SENS_ND[0] = { timestamp = 1 }", {}},
        {"x sens_nd[0] = { timestamp = 1 }", {}},
        {"sens_nd[0] = { timestamp = 1", {}},
        {"plain text line", {}},
    };
    // Each failure prints its input line, so a broken case is named in the output.
    for (const sCase &c : cases)
        EXPECT_EQ(telemetry(QString::fromUtf8(c.line)), c.expected) << c.line;
}

// The load record is matched without the backtracking pattern; it must take
// exactly what the pattern takes, and in linear time.
TEST(TextLogParser, processorLoadMatchesWhatThePatternMatches)
{
    // The oracle: RegExp2 makes the quantifiers greedy, so the match starts at the leftmost load
    // text followed by digits and the greedy .* reaches the last task count after it.
    const QRegExp rx(QStringLiteral("Cpu usage:\\s*(\\d+\\.*\\d*).*Cnt_tasks:\\s*(\\d+)"), Qt::CaseInsensitive,
                     QRegExp::RegExp2);
    // Tokens mix both keywords in different cases with spaces, tabs, digits, dots and noise, so
    // random joins hit cases such as a keyword with no number, "1..23" or a task count before the
    // load.
    const char *const tokens[] = {"Cpu usage:", "CNT_tasks:", "cpu USAGE:", "cnt_tasks:", " ", "  ", "1",
                                  "23", ".", "..", "x", "}", "\t"};
    // A fixed seed makes all 4000 lines the same on every run, so a failure can be reproduced.
    quint32 seed = 12345;
    // A linear congruential step; the shift keeps the upper bits, which vary more than the low
    // bits of such a generator.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    cTextLogParser parser(nullptr);
    // Same never-matching filter as telemetry(), so only the cpu record can be emitted.
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    for (int round = 0; round < 4000; ++round) {
        QString line;
        // Zero to nine tokens per line; zero gives the empty line, which must emit nothing.
        for (int n = int(next() % 10); n > 0; --n)
            line += QLatin1String(tokens[next() % (sizeof tokens / sizeof *tokens)]);
        QStringList expected;
        // When the pattern does not match, expected stays empty and the parser must emit nothing
        // too.
        if (rx.indexIn(line) != -1) {
            expected << QStringLiteral(R"({"signal": "cpu", "cpu": %1, "threads": %2})")
                            .arg(QString::number(rx.cap(1).toDouble(), 'g', QLocale::FloatingPointShortest))
                            .arg(rx.cap(2).toUShort());
        }
        // ASSERT stops at the first mismatch, so one bad line is reported instead of thousands.
        ASSERT_EQ(emissions(parser, line), expected) << line.toStdString();
    }
}

TEST(TextLogParser, processorLoadOnARepeatedPrefixTakesLinearTime)
{
    // A backtracking match of the reference pattern would retry from every "Cpu usage:" and scan
    // to the end each time, which is quadratic on this input.
    cTextLogParser parser(nullptr);
    parser.setFilter(QStringLiteral("no line has this text 7f3a"));
    // 100000 copies of the load text with no task count anywhere.
    QString line;
    for (int i = 0; i < 100000; ++i)
        line += QLatin1String("Cpu usage: 1 ");   // 1.3 MB, no task count
    // The timer covers both calls, the failing one and the matching one.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(emissions(parser, line).isEmpty());
    // With one task count at the end, exactly one cpu record must come out despite the 100000 load
    // prefixes.
    EXPECT_TRUE(emissions(parser, line + QLatin1String("Cnt_tasks: 4")).size() == 1);
    // Three seconds is far above linear time for 1.3 MB, yet below what a quadratic scan would
    // take.
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(TextLogParser, bodyPairsAreSplitAtCommaAndEqualsAndTrimmed)
{
    // Pieces are split at commas, each piece at '='; "a = b = c" keeps "b" as the value and drops
    // "c", while " " and " x" have no '=' and are dropped, leaving one entry.
    const auto f = cTextLogParser::extractFields(QStringLiteral("a = b = c, , x"));
    EXPECT_EQ(f.size(), 1);
    EXPECT_EQ(f.value(QStringLiteral("a")), QStringLiteral("b"));

    // Keys and values are trimmed, so " k = 1 " and "k= 2" both give key "k".
    const auto g = cTextLogParser::extractFields(QStringLiteral(" k = 1 ,k= 2, Key =3 "));
    // Same rule that makes "value = 7, value = 8" give 8 in the record table.
    EXPECT_EQ(g.value(QStringLiteral("k")), QStringLiteral("2"));   // the later pair wins
    EXPECT_EQ(g.value(QStringLiteral("Key")), QStringLiteral("3"));
    // Keys stay case-sensitive: "Key" is not folded to "key".
    EXPECT_FALSE(g.contains(QStringLiteral("key")));
}

TEST(TextLogParser, filterExpressionsAreBuiltFromCommaSeparatedPieces)
{
    cTextLogParser parser(nullptr);
    // Sets the filter on the shared parser and returns the patterns it built, checking along the
    // way that every expression ignores case.
    auto patterns = [&](const QString &filter) {
        parser.setFilter(filter);
        QStringList out;
        for (const QRegExp &rx : parser.filterExpressions()) {
            EXPECT_EQ(rx.caseSensitivity(), Qt::CaseInsensitive);
            out << rx.pattern();
        }
        return out;
    };
    // An empty filter means show all, one catch-all expression.
    EXPECT_EQ(patterns(QString()), QStringList{QStringLiteral(".*")});
    EXPECT_EQ(patterns(QStringLiteral("*")), QStringList{QStringLiteral(".*")});
    // Pieces are trimmed, empty pieces are skipped, "*" becomes ".*" and any other text is
    // escaped, so the brackets of "sens_nd[3]" are matched literally.
    EXPECT_EQ(patterns(QStringLiteral(" sens_nd[3] , ,*,ERROR,")),
              (QStringList{QStringLiteral("sens_nd\\[3\\]"), QStringLiteral(".*"), QStringLiteral("ERROR")}));
    // A filter made only of blanks and commas yields no expression, so nothing is shown, unlike
    // the empty filter, which shows all.
    EXPECT_TRUE(patterns(QStringLiteral(" , ")).isEmpty());
}

TEST(TextLogParser, filterDecidesWhichLinesAreShownAndHowOften)
{
    // One filter, one input line, and the exact lines lineFound must deliver.
    struct sFilterCase
    {
        const char *filter;
        const char *line;
        // Empty when the line must not be shown; two entries when it matches two expressions.
        QStringList shown;
    } cases[] = {
        {"*", "anything at all", {QStringLiteral("anything at all")}},
        {"", "empty filter shows all", {QStringLiteral("empty filter shows all")}},
        // brackets are literal: "[3]" is not a character class
        {"sens_nd[3]", "sens_nd[3] = { }", {QStringLiteral("sens_nd[3] = { }")}},
        {"sens_nd[3]", "sens_nd3 = { }", {}},
        {"error", "E: ERROR in module", {QStringLiteral("E: ERROR in module")}},
        // a line matching two expressions is shown twice
        {"gsm, csq", "mng_gsm[0] = { csq = 1 }",
         {QStringLiteral("mng_gsm[0] = { csq = 1 }"), QStringLiteral("mng_gsm[0] = { csq = 1 }")}},
        {"gsm", "no match here", {}},
        // trailing white space and "\r" are not displayed
        {"*", "line with cr  \t\r", {QStringLiteral("line with cr")}},
    };
    // A fresh parser per case, so no filter carries over.
    for (const auto &c : cases) {
        cTextLogParser parser(nullptr);
        parser.setFilter(QString::fromUtf8(c.filter));
        QStringList shown;
        // Without a context object the connection is direct, so shown is filled inside parseLine,
        // before it returns.
        QObject::connect(&parser, &cTextLogParser::lineFound, [&](const QString &l) { shown << l; });
        parser.parseLine(QString::fromUtf8(c.line));
        EXPECT_EQ(shown, c.shown) << "filter '" << c.filter << "' line '" << c.line << "'";
    }
}

TEST(TextLogParser, shownLineComesBeforeItsTelemetry)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(QStringLiteral("*"));
    // The shown line comes first with its trailing "\r" removed, then the vin record of the same
    // line.
    EXPECT_EQ(emissions(parser, QStringLiteral("vin[0] = { mv = 5 }\r")),
              (QStringList{R"({"line": "vin[0] = { mv = 5 }"})", R"({"signal": "vin", "val": 5})"}));
}

// ---- reader over the in-memory port ---------------------------------------

class ReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The static counter gives each test its own path, so no test opens a port registered by
        // an earlier one.
        static int n = 0;
        path = QStringLiteral("/fake/logmon-reader-%1").arg(++n);
        fake = std::make_shared<port::cFakePort>();
        // Registers the fake under the path; deviceForPath then resolves that path to the device
        // the reader opens.
        port::registerVirtualPort(path, fake);
        device = port::deviceForPath(path);
    }
    // Replaces the registration with nullptr once the test is done.
    void TearDown() override { port::registerVirtualPort(path, nullptr); }

    QString path;
    // Shared with the registry; the test feeds input and inspects written bytes through it.
    std::shared_ptr<port::cFakePort> fake;
    port::sIODevice device;
};

// Lines are split at "\n" only, decoded from Windows-1251, and an unterminated tail is held back.
TEST_F(ReaderTest, handsOutCompleteLinesAndKeepsPartialOnes)
{
    cDataReader reader;
    // takeLine gives an empty string before reading has started.
    EXPECT_TRUE(reader.takeLine().isEmpty());   // not running
    reader.startReading(device);
    // The reader writes "exit\r\n" first; waiting for it makes sure the port is open before input
    // is fed.
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("exit\r\n"); }));
    EXPECT_TRUE(fake->written().startsWith("exit\r\n"));

    // "При" in Windows-1251, a CRLF line, an empty line, a partial line
    fake->feed(QByteArray("first\r\n\xcf\xf0\xe8 line\n\npart"));
    // takeLine gives an empty string both when nothing is complete and for an empty line, so only
    // non-empty lines are counted.
    QStringList got;
    ASSERT_TRUE(lmtest::waitFor([&] {
        const QString l = reader.takeLine();
        if (!l.isEmpty())
            got << l;
        return got.size() == 2;
    }));
    // Only "\n" ends a line, so the "\r" of CRLF stays in the text handed out.
    EXPECT_EQ(got.at(0), QStringLiteral("first\r"));
    EXPECT_EQ(got.at(1), QString::fromUtf8("При line"));
    EXPECT_TRUE(reader.takeLine().isEmpty());   // the empty line
    EXPECT_TRUE(reader.takeLine().isEmpty());   // "part" waits for its "\n"
    // The held-back "part" is joined with the new bytes once its "\n" arrives.
    fake->feed("ial\n");
    QString last;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(last = reader.takeLine()).isEmpty(); }));
    EXPECT_EQ(last, QStringLiteral("partial"));

    // cDataReader is a thread: stop it, then wait up to two seconds for it to end.
    reader.stopReading();
    EXPECT_TRUE(reader.wait(2000));
}

TEST_F(ReaderTest, aLineThatNeverEndsIsHandedOutInBoundedPieces)
{
    cDataReader reader;
    reader.startReading(device);
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("exit\r\n"); }));
    // 150 KiB with no end of line at all.
    fake->feed(QByteArray(150 * 1024, 'x'));
    QStringList got;
    ASSERT_TRUE(lmtest::waitFor([&] {
        const QString l = reader.takeLine();
        if (!l.isEmpty())
            got << l;
        return got.size() == 2;
    }));
    // The first two pieces are cut at 64 KiB each; the 22 KiB left (150 - 128) is kept until a
    // "\n" arrives.
    EXPECT_EQ(got.at(0).size(), 64 * 1024);
    EXPECT_EQ(got.at(1).size(), 64 * 1024);
    EXPECT_TRUE(reader.takeLine().isEmpty()) << "the rest waits for its end of line";
    fake->feed("\n");
    QString last;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(last = reader.takeLine()).isEmpty(); }));
    // The remainder arrives as one line once "\n" ends it.
    EXPECT_EQ(last.size(), 22 * 1024);
    reader.stopReading();
    EXPECT_TRUE(reader.wait(2000));
}

TEST_F(ReaderTest, sendsQueuedCommandsOnlyWhileRunning)
{
    cDataReader reader;
    // Queued before the reader runs, this command is dropped and never written.
    reader.queueCommand(QStringLiteral("ignored"));
    reader.startReading(device);
    ASSERT_TRUE(lmtest::waitFor([&] { return reader.isRunning(); }));
    // An empty command is dropped too.
    reader.queueCommand(QString());
    reader.queueCommand(QStringLiteral("cli"));
    reader.queueCommand(QStringLiteral("help"));
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("help\r\n"); }));
    // After the initial "exit", each command is sent once, in queue order, with CRLF appended.
    EXPECT_EQ(fake->written(), QByteArray("exit\r\ncli\r\nhelp\r\n"));
    reader.stopReading();
    EXPECT_TRUE(reader.wait(2000));
}

TEST_F(ReaderTest, openFailureEndsTheThreadWithAMessage)
{
    lmtest::cLogCapture logCapture;
    // The open fails, yet the thread still starts and then finishes on its own.
    fake->failOpen(true);
    cDataReader reader;
    QSignalSpy started(&reader, &QThread::started);
    QSignalSpy finished(&reader, &QThread::finished);
    reader.startReading(device);
    ASSERT_TRUE(lmtest::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(started.count(), 1);
    // The failure is logged with the device name.
    EXPECT_TRUE(logCapture.contains(QStringLiteral("3|Device '%1' open failed").arg(device.name)));
}

TEST_F(ReaderTest, writeFailuresAreLoggedAndReadingGoesOn)
{
    lmtest::cLogCapture logCapture;
    // Every write fails, starting with the initial "exit".
    fake->failWrite(true);
    cDataReader reader;
    reader.startReading(device);
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return logCapture.contains(QStringLiteral("3|Device '%1' write failed").arg(device.name)); }));
    reader.queueCommand(QStringLiteral("ver"));
    // The queued command is logged as executed and its failure as FAIL, yet reading goes on.
    ASSERT_TRUE(lmtest::waitFor([&] { return logCapture.contains(QStringLiteral("3|FAIL")); }));
    EXPECT_TRUE(logCapture.contains(QStringLiteral("4|Executing cli command: ver\r\n")));
    fake->feed("after errors\n");
    QString line;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(line = reader.takeLine()).isEmpty(); }));
    EXPECT_EQ(line, QStringLiteral("after errors"));
    // Write failures do not stop the thread or mark the device lost.
    EXPECT_TRUE(reader.isRunning());
    reader.stopReading();
    EXPECT_TRUE(reader.wait(2000));
    EXPECT_FALSE(reader.deviceLost());
}

TEST_F(ReaderTest, aPortThatFailsReadsIsLostOnceAndCanBeReadAgainAfterAReconnect)
{
    lmtest::cLogCapture logCapture;
    const QString failed = QStringLiteral("3|Device '%1' read failed").arg(device.name);
    cDataReader reader;
    reader.startReading(device);
    ASSERT_TRUE(lmtest::waitFor([&] { return fake->written().contains("exit\r\n"); }));
    fake->feed("before the cable was pulled\n");
    // hasCompleteLine reports a buffered line without taking it, so the line is still there after
    // the failure.
    ASSERT_TRUE(lmtest::waitFor([&] { return reader.hasCompleteLine(); }));
    // A read failure makes the thread end by itself, with no stopReading call.
    fake->failRead(true);
    // the thread ends by itself; the lines it read are still handed out
    ASSERT_TRUE(reader.wait(2000));
    EXPECT_TRUE(reader.deviceLost());
    EXPECT_EQ(reader.takeLine(), QStringLiteral("before the cable was pulled"));
    // The predicate never holds, so this just waits 200 ms, time in which a repeated failure entry
    // would show up.
    lmtest::waitFor([] { return false; }, 200);
    // The loss is logged once, not on every failed read.
    EXPECT_EQ(logCapture.count(failed), 1);

    // plugged in again: a new connection reads, and a new loss is logged again
    fake->failRead(false);
    // Starting again on the same reader clears deviceLost at once.
    reader.startReading(device);
    EXPECT_FALSE(reader.deviceLost());
    fake->feed("back\n");
    QString line;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(line = reader.takeLine()).isEmpty(); }));
    EXPECT_EQ(line, QStringLiteral("back"));
    fake->failRead(true);
    ASSERT_TRUE(reader.wait(2000));
    // The second connection's loss is logged again, giving two entries in all.
    EXPECT_EQ(logCapture.count(failed), 2);
}

TEST_F(ReaderTest, parserThreadShowsFiltersAndRecordsEveryLine)
{
    cDataReader reader;
    // The parser takes its lines from this reader.
    cTextLogParser parser(&reader);
    QObject gui;   // receives queued, as the window does
    QStringList shown;
    QList<quint32> vins;
    QObject::connect(&parser, &cTextLogParser::lineFound, &gui, [&](const QString &l) { shown << l; });
    QObject::connect(&parser, &cTextLogParser::vin, &gui, [&](quint32 v) { vins << v; });

    reader.startReading(device);
    // With filter "vin, shown", "hidden two" is not shown and the vin line matches only "vin", so
    // it is shown once.
    parser.startParsing(QStringLiteral("vin, shown"));
    fake->feed("shown one\r\nhidden two\r\nvin[0] = { mv = 12100 }\r\n");
    // Waiting for the vin record also covers the earlier lines, since it comes from the last line
    // fed.
    ASSERT_TRUE(lmtest::waitFor([&] { return vins.size() == 1; }));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("shown one"), QStringLiteral("vin[0] = { mv = 12100 }")}));
    EXPECT_EQ(vins, QList<quint32>{12100});

    // the file gets every line as received, hidden ones and "\r" included
    QString file;
    // The writer opens its file on its own, so the name is polled until it is set.
    ASSERT_TRUE(lmtest::waitFor([&] { return !(file = parser.writer()->fileName()).isEmpty(); }));
    // Parser and writer threads are waited on before the file is read, so all lines have been
    // written.
    parser.stopParsing();
    reader.stopReading();
    ASSERT_TRUE(parser.wait(2000));
    ASSERT_TRUE(parser.writer()->wait(2000));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds every line as received, "\r" included and the filter ignored.
    EXPECT_EQ(f.readAll(), QByteArray("shown one\r\nhidden two\r\nvin[0] = { mv = 12100 }\r\n"));
}

TEST_F(ReaderTest, theRecordingKeepsTheDevicesBytesExactlyWhileTheViewSplitsLongLines)
{
    cDataReader reader;
    cTextLogParser parser(&reader);
    QObject gui;
    QStringList shown;
    QObject::connect(&parser, &cTextLogParser::lineFound, &gui, [&](const QString &l) { shown << l; });
    reader.startReading(device);
    parser.startParsing(QStringLiteral("*"));
    // An over-long run, empty lines, a bare "\r" and a byte Windows-1251 has no letter for.
    QByteArray bytes = "first\r\n\n\n" + QByteArray(150 * 1024, 'x') + "\nodd \x98 byte\rstill\n";
    // Three more runs of 70 KiB, each above the 64 KiB piece size, each ending in CRLF.
    for (int i = 0; i < 3; ++i)
        bytes += QByteArray(70 * 1024, char('a' + i)) + "\r\n";
    bytes += "last\n";
    fake->feed(bytes);
    QString file;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(file = parser.writer()->fileName()).isEmpty(); }));
    // "last" is the final line fed, so seeing it means all earlier lines have gone through the
    // parser.
    ASSERT_TRUE(lmtest::waitFor([&] { return shown.contains(QStringLiteral("last")); }));
    parser.stopParsing();
    reader.stopReading();
    ASSERT_TRUE(parser.wait(2000));
    ASSERT_TRUE(parser.writer()->wait(2000));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray recorded = f.readAll();
    EXPECT_EQ(recorded.size(), bytes.size());
    // Counts of "\n" are compared separately: a split piece written with its own end of line would
    // show here.
    EXPECT_EQ(recorded.count('\n'), bytes.count('\n')) << "line ends the device never sent";
    // Byte-for-byte equality also covers the bare "\r" and the odd byte.
    EXPECT_TRUE(recorded == bytes);
    // The view still gets the run in bounded pieces.
    for (const QString &l : shown)
        EXPECT_LE(l.size(), cDataReader::kMaxLine);
}

TEST_F(ReaderTest, linesStillInTheReaderAtDisconnectReachTheFile)
{
    cDataReader reader;
    cTextLogParser parser(&reader);
    reader.startReading(device);
    // Lines the reader has taken in but nobody has parsed yet when the user disconnects.
    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += "line " + QByteArray::number(i) + "\n";
    fake->feed(burst);
    // Lines are buffered in the reader before the parser starts, then both are stopped at once.
    ASSERT_TRUE(lmtest::waitFor([&] { return reader.hasCompleteLine(); }));
    parser.startParsing(QStringLiteral("*"));
    reader.stopReading();
    parser.stopParsing();
    ASSERT_TRUE(reader.wait(2000));
    ASSERT_TRUE(parser.wait(2000));
    ASSERT_TRUE(parser.writer()->wait(2000));
    // The writer forgets its file once closed: find this connection's file by its first line.
    QByteArray content;
    // Searches the log tree under VESKA_ROOT, subdirectories included.
    QDirIterator it(QString::fromLocal8Bit(qgetenv("VESKA_ROOT")) + QStringLiteral("/bin/log"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.peek(7) == "line 0\n")
            content = f.readAll();
    }
    ASSERT_FALSE(content.isEmpty()) << "no log file holds the burst";
    EXPECT_TRUE(content.endsWith("line 999\n")) << "the tail of the connection is kept";
    // All 1000 lines, none lost and none doubled.
    EXPECT_EQ(content.count('\n'), 1000);
}

TEST_F(ReaderTest, quickReconnectGetsARunningParserAndANewFile)
{
    cDataReader reader;
    cTextLogParser parser(&reader);
    QObject gui;
    QStringList shown;
    QObject::connect(&parser, &cTextLogParser::lineFound, &gui, [&](const QString &l) { shown << l; });

    reader.startReading(device);
    parser.startParsing(QStringLiteral("*"));
    fake->feed("first connection\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return shown.size() == 1; }));
    // The file name of the first connection, kept to compare with the next one.
    const QString first = parser.writer()->fileName();
    parser.stopParsing();
    reader.stopReading();
    ASSERT_TRUE(reader.wait(2000));

    // at once, without waiting for the parser to notice the stop
    reader.startReading(device);
    parser.startParsing(QStringLiteral("*"));
    EXPECT_TRUE(parser.isRunning());
    fake->feed("second connection\n");
    ASSERT_TRUE(lmtest::waitFor([&] { return shown.size() == 2; }));
    QString second;
    ASSERT_TRUE(lmtest::waitFor([&] { return !(second = parser.writer()->fileName()).isEmpty(); }));
    // Each connection records to its own file.
    EXPECT_NE(first, second);
    parser.stopParsing();
    reader.stopReading();
    ASSERT_TRUE(parser.wait(2000));
    ASSERT_TRUE(parser.writer()->wait(2000));
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // Each file holds only its own connection's line.
    EXPECT_EQ(a.readAll(), QByteArray("first connection\n"));
    EXPECT_EQ(b.readAll(), QByteArray("second connection\n"));
}

} // namespace

int main(int argc, char **argv)
{
    // Hands the arguments to the shared test runner and returns its exit code.
    return lmtest::run(argc, argv, false);
}
