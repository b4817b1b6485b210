// Parser throughput on a recorded mixed log (one thread): every line decoded
// from its bytes and run through the display filter, the telemetry
// extractors and the JSON sink, as `veska_cli parse` does, minus reading the
// file and writing the output. A micro benchmark on 3,000 lines that stay in
// the cache: bench/logmonitor/parse_bench.py times the whole program.
#include "logmonitor/datawriter.h"
#include "logmonitor/parserjson.h"
#include "logmonitor/textlogparser.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QStringList &lines()
{
    static QStringList l = [] {
        QStringList out;
        QFile f(QStringLiteral(LOGMON_BENCH_LOG));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", LOGMON_BENCH_LOG);
        for (const QByteArray &raw : f.readAll().split('\n'))
            if (!raw.isEmpty())
                out << vk::fromLocal8(raw);   // "\r" kept, as the reader hands lines out
        return out;
    }();
    return l;
}

// Lines per second a 921600-baud line (8N1) can deliver with this log's lines.
double serialLinesPerSecond()
{
    qint64 bytes = 0;
    for (const QString &l : lines())
        bytes += l.size() + 1;
    return 92160.0 / (double(bytes) / lines().size());
}

QList<QByteArray> &rawLines()
{
    static QList<QByteArray> l = [] {
        QList<QByteArray> out;
        for (const QString &line : lines())
            out << vk::toLocal8(line);
        return out;
    }();
    return l;
}

void runParser(benchmark::State &state, const QString &filter)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(filter);
    qint64 bytes = 0;
    cParserJsonSink sink(&parser, [&bytes](const QByteArray &json) { bytes += json.size() + 1; });
    const QList<QByteArray> &all = rawLines();
    for (auto _ : state)
        for (const QByteArray &l : all)
            parser.parseLine(vk::fromLocal8(l));
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * all.size());
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations() * all.size()), benchmark::Counter::kIsRate);
    state.counters["x921600baud"] = benchmark::Counter(double(state.iterations() * all.size()) / serialLinesPerSecond(),
                                                       benchmark::Counter::kIsRate);
}

void BM_ParseMixedLog_ShowAll(benchmark::State &state) { runParser(state, QStringLiteral("*")); }
void BM_ParseMixedLog_Keywords(benchmark::State &state)
{
    runParser(state, QStringLiteral("sens_nd, mng_gsm, ERROR"));
}

// The writer's share of the parser thread: 8-bit conversion and appending.
void BM_WriterAppend(benchmark::State &state)
{
    QTemporaryDir root;
    qputenv("VESKA_ROOT", QFile::encodeName(root.path()));
    cDataWriter writer;
    const QStringList &all = lines();
    for (auto _ : state)
        for (const QString &l : all)
            writer.appendData(l + QLatin1Char('\n'));
    writer.stopIt();
    writer.wait();
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations() * all.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ParseMixedLog_ShowAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMixedLog_Keywords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterAppend)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fprintf(stderr, "log: %d lines; a 921600-baud line delivers %.0f of them per second\n", lines().size(),
            serialLinesPerSecond());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
