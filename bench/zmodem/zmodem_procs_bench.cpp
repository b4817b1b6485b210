// ZMODEM as whole processes on both sides of a fresh pty pair: lrzsz's sz and
// rz against our engine in a program of its own (zmodem_peer), each started
// the same way, reading or writing the file on disk. The sender sits on the
// master side, the receiver on the slave side, where a program on a real tty
// sits. A run is timed from starting both to the sender's exit (it exits once
// the receiver has confirmed the end of the session); rz then waits for a
// closing "OO" that a pty loses, so it is stopped rather than waited for.
//
//   zmodem_procs_bench [repetitions] [MiB]     (default 15 and 16; medians)
#include "ptypair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct sRun
{
    double ms = 0;
    double cpuMs = 0;   // the compared process's processor time
    double peakMiB = 0; // and its peak resident memory
    bool ok = false;
};

double cpuOf(const rusage &ru)
{
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

// Waits for pid at most ms, killing it after; its processor time to *cpuMs,
// its peak resident memory to *peakMiB.
int waitFor(pid_t pid, int ms, double *cpuMs, double *peakMiB)
{
    for (int waited = 0;; waited += 2) {
        int st = 0;
        rusage ru{};
        const pid_t r = wait4(pid, &st, WNOHANG, &ru);
        if (r == pid) {
            *cpuMs = cpuOf(ru);
            *peakMiB = ru.ru_maxrss / 1024.0;
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        if (r < 0)
            return -1;
        if (waited >= ms) {
            kill(pid, SIGKILL);
            wait4(pid, &st, 0, &ru);
            *cpuMs = cpuOf(ru);
            *peakMiB = ru.ru_maxrss / 1024.0;
            return -1;
        }
        usleep(2000);
    }
}

// Whether two files hold the same bytes, read a piece at a time.
bool sameFile(const std::string &a, const std::string &b, uint64_t *sizeA, uint64_t *sizeB)
{
    FILE *fa = std::fopen(a.c_str(), "rb");
    FILE *fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<uint8_t> ba(65536), bb(65536);
    *sizeA = *sizeB = 0;
    while (fa && fb) {
        const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        *sizeA += na;
        *sizeB += nb;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0)
            same = false;
        if (na == 0 || nb == 0)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

sRun once(const std::string &dir, const std::string &peer, bool ourSender, bool ourReceiver, bool receiverCompared,
          const std::string &sent)
{
    pty::cPair p;
    if (!p.open())
        return {};
    std::remove((dir + "/rx/out.bin").c_str());
    const auto t0 = Clock::now();
    const pid_t rx = ourReceiver ? pty::spawn({peer, "receive"}, p.slave, dir + "/rx", dir + "/rx.err")
                                 : pty::spawn({pty::tool("rz"), "-q", "-b", "-y"}, p.slave, dir + "/rx", dir + "/rx.err");
    const pid_t tx = ourSender ? pty::spawn({peer, "send", dir + "/out.bin"}, p.master, dir, dir + "/tx.err")
                               : pty::spawn({pty::tool("sz"), "-q", "-b", dir + "/out.bin"}, p.master, dir, dir + "/tx.err");
    double txCpu = 0, rxCpu = 0, txPeak = 0, rxPeak = 0;
    const int txStatus = waitFor(tx, 120000, &txCpu, &txPeak);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Our receiver ends by itself right after; rz would wait for "OO".
    if (!ourReceiver)
        kill(rx, SIGTERM);
    const int rxStatus = waitFor(rx, 5000, &rxCpu, &rxPeak);
    sRun r;
    r.ms = ms;
    r.cpuMs = receiverCompared ? rxCpu : txCpu;
    r.peakMiB = receiverCompared ? rxPeak : txPeak;
    uint64_t gotSize = 0, sentSize = 0;
    const bool same = sameFile(dir + "/rx/out.bin", sent, &gotSize, &sentSize);
    r.ok = txStatus == 0 && (!ourReceiver || rxStatus == 0) && same;
    if (!r.ok)
        std::fprintf(stderr, "zmodem_procs_bench: %s -> %s failed: sender exit %d, receiver exit %d, %llu of %llu bytes %s\n",
                     ourSender ? "ours" : "sz", ourReceiver ? "ours" : "rz", txStatus, rxStatus,
                     static_cast<unsigned long long>(gotSize), static_cast<unsigned long long>(sentSize),
                     gotSize == sentSize ? "(content differs)" : "");
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const size_t mib = argc > 2 ? size_t(std::max(1, atoi(argv[2]))) : 16;
    if (!pty::missingTools().empty()) {
        std::fprintf(stderr, "zmodem_procs_bench: %s\n", pty::missingTools().c_str());
        return 1;
    }
    // ZMODEM_PEER in the environment names another build of the peer (to
    // compare an older engine in the same minutes).
    const char *otherPeer = std::getenv("ZMODEM_PEER");
    const std::string peer = otherPeer && *otherPeer ? otherPeer : ZMODEM_PEER;
    char tmpl[] = "/tmp/zmodem-procs-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    mkdir((dir + "/rx").c_str(), 0755);
    {
        std::vector<uint8_t> data(mib << 20);
        std::mt19937 rng{7};
        for (auto &b : data)
            b = uint8_t(rng());
        pty::writeFile(dir + "/out.bin", data);
    }   // released first: a child's peak memory counts this program's when it starts

    struct sCase
    {
        const char *name;
        bool ourSender, ourReceiver, receiverCompared;
    };
    // Pairs alternate run by run, so both rows of a comparison see the same machine.
    const sCase cases[] = {{"sz -> rz", false, false, true},
                           {"sz -> ours", false, true, true},
                           {"sz -> rz", false, false, false},
                           {"ours -> rz", true, false, false}};
    std::vector<double> ms[4], cpu[4], peak[4];
    bool ok[4] = {true, true, true, true};
    for (int i = 0; i < reps; ++i)
        for (int c = 0; c < 4; ++c) {
            const sRun r = once(dir, peer, cases[c].ourSender, cases[c].ourReceiver, cases[c].receiverCompared, dir + "/out.bin");
            ms[c].push_back(r.ms);
            cpu[c].push_back(r.cpuMs);
            peak[c].push_back(r.peakMiB);
            ok[c] = ok[c] && r.ok;
        }
    std::printf("ZMODEM, whole processes on a fresh pty pair, %zu MiB of random data, %d runs each (medians);\n"
                "sender on the master side, receiver on the slave side; timed from start to the sender's exit\n",
                mib, reps);
    std::printf("%-22s %10s %10s %12s %10s  %s\n", "", "wall ms", "MiB/s", "cpu ms", "peak MiB", "byte-identical");
    for (int c = 0; c < 4; ++c) {
        if (c == 0)
            std::printf("receiver compared (cpu and memory: the receiver's)\n");
        if (c == 2)
            std::printf("sender compared (cpu and memory: the sender's)\n");
        std::printf("  %-20s %10.1f %10.1f %12.1f %10.1f  %s\n", cases[c].name, median(ms[c]),
                    double(mib) * 1000.0 / median(ms[c]), median(cpu[c]), median(peak[c]), ok[c] ? "yes" : "NO");
    }
    // Each run beside the lrzsz run next to it: the ratio of a pair is
    // little moved by the load of those seconds.
    std::vector<double> rxRatio, txRatio;
    for (int i = 0; i < reps; ++i) {
        rxRatio.push_back(ms[1][size_t(i)] / ms[0][size_t(i)]);
        txRatio.push_back(ms[3][size_t(i)] / ms[2][size_t(i)]);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("ours / lrzsz, wall: receiver %.2fx, sender %.2fx (ratio of medians; goal <= 1.00)\n",
                median(ms[1]) / median(ms[0]), median(ms[3]) / median(ms[2]));
    std::printf("ours / lrzsz, wall: receiver %.2fx, sender %.2fx (median of the %d pairs' ratios)\n", median(rxRatio),
                median(txRatio), reps);
    std::printf("peer %s; load average %.1f at the end\n", peer.c_str(), load[0]);
    std::system(("rm -rf '" + dir + "'").c_str());
    return ok[0] && ok[1] && ok[2] && ok[3] ? 0 : 1;
}
