// Parser throughput on a recorded mixed log (one thread): every line through
// the display filter and the telemetry extractors, as the parser thread does.
#include "logmonitor/datawriter.h"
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

void runParser(benchmark::State &state, const QString &filter)
{
    cTextLogParser parser(nullptr);
    parser.setFilter(filter);
    const QStringList &all = lines();
    for (auto _ : state)
        for (const QString &l : all)
            parser.parseLine(l);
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
