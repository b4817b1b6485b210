// The long help of every sub-command: what it does, each option, an example,
// its exit statuses and whether it restarts the tracker. Kept in one table so
// that `veska_cli CMD --help`, `veska_cli help CMD`, the man page (made from
// `veska_cli --help` by help2man) and the bash completion (which reads the
// options from here) say the same thing.
#include "command.h"

#include "vkbase/paths.h"

#include <cstdio>

namespace vkcli {

namespace {

// What every device command ends with: the tracker leaves transfer mode with
// a reset, so it restarts (several seconds, and a vehicle's GSM session drops).
const char kResets[] = "Restarts the tracker when it ends (leaving transfer mode).";
// The device line of the commands that never open a port (parse, assets, records and help);
// printHelp prints it as the last line of a command's help.
const char kNoDevice[] = "Does not talk to a device.";
// The exit-status line most entries share. The test entry writes its own table, which adds status
// 3, and the help entry writes its own shorter line. The 2 agrees with what main returns for an
// unknown command.
const char kStatus[] = "0 success; 1 the work failed; 2 usage error; 130 interrupted (Ctrl-C).";

// Where a run is recorded, and by whom (production commands).
const sHelpOption kRecords = {"--records URL", "the records store: a SQLite file, or postgresql://user@host/db "
                                                "(the password from ~/.pgpass or PGPASSWORD, never on the "
                                                "command line); default the setting Records/url, else "
                                                "$XDG_DATA_HOME/veska-tools/records.sqlite"};
// Goes after kRecords in the options of test, flash, params, prodtest and settest; the records
// command takes kRecords alone, since it only reads runs.
const sHelpOption kOperator = {"--operator NAME", "the operator recorded with the run (default the setting "
                                                  "Records/operator, else the login name)"};

// Built when the help is printed, not when the table is made, so the folders shown are those
// vk::rootDir and vk::userDataDir return in this installation. %1 and %2 each appear three times
// and take the same argument every time. Only the test entry points at this function, through its
// last field, which printHelp calls as `more`.
QString testFolders()
{
    return QStringLiteral("scripts (each folder's *.lua in name order; the user's after the program's):\n"
                          "  %1/scripts/general, %1/scripts/test, %1/tests\n"
                          "  your own: %2/scripts/general, %2/scripts/test, %2/tests")
        .arg(vk::rootDir(), vk::userDataDir());
}

// Each entry holds, in order: the command name, the description, the options, one example, the
// exit-status text, the device line and, optionally, a function for extra text. The name must
// equal the key the command is registered under, because findHelp matches on it. A registered
// command with no entry here still gets its usage and summary, but no options, example or exit
// status. Options print in the order listed.
const sHelp kHelp[] = {
    {"ports",
     "Lists every device: serial ports, simulated trackers and ttys given by hand, one line each "
     "(id, name, type, items with their GPIO lines). TTYs named on the command line are added for this run.",
     {{"--json", "one JSON array instead of lines"},
      {"--tracker", "remember the given ttys as trackers, as \"Add port...\" in the window does"}},
     "veska_cli ports --tracker /dev/ttyUSB0", kStatus, "Does not open a port."},
    {"cli",
     "Sends one command line to the tracker's command interface and prints its answer.",
     {{"--timeout MS", "how long to wait for the answer (default 3000 ms)"},
      {"--raw", "print the answer exactly as received, echo and prompt included"}},
     "veska_cli cli RA14Z-SIM-1 \"sms BB+GP=device.user_number\"", kStatus, kResets},
    {"ls",
     "Lists a folder of the tracker's file system (the first root when no path is given).",
     {{"--raw", "print the device's own listing text"}, {"--json", "one JSON object per entry"}},
     "veska_cli ls RA14Z-SIM-1 /yaffs", kStatus, kResets},
    {"get",
     "Copies device files into a local folder; with one file and a local file name, into that file.",
     {}, "veska_cli get RA14Z-SIM-1 /yaffs/logs/track_0001.log ./logs/", kStatus, kResets},
    {"put",
     "Copies local files into a device folder; with one file and a device file name, to that name. "
     "Each file is verified on the device where its command set allows.",
     {}, "veska_cli put RA14Z-SIM-1 config.txt /statfs/", kStatus, kResets},
    {"shell",
     "Runs file commands in one device session: one per line, from FILE or standard input (a prompt on a "
     "terminal), written as after 'veska_cli CMD PORT': ls, get, put, rm, mkdir, rmdir. Blank lines and lines "
     "starting with # are skipped; 'exit' ends. The tracker restarts once, at the end, instead of after every "
     "command. The first failing command ends the session unless --keep-going.",
     {{"--keep-going", "go on after a failing command (the exit status still says one failed)"}},
     "printf 'mkdir /yaffs/run1\\nput values.lua /yaffs/run1/\\nls /yaffs/run1\\n' | veska_cli shell RA14Z-SIM-1",
     kStatus, "Restarts the tracker once, when the session ends."},
    {"rm", "Deletes device files.", {}, "veska_cli rm RA14Z-SIM-1 /yaffs/tmp/old.bin", kStatus, kResets},
    {"rmdir", "Deletes device folders.", {{"-r", "with everything in them"}},
     "veska_cli rmdir RA14Z-SIM-1 -r /yaffs/tmp/run1", kStatus, kResets},
    {"mkdir", "Makes device folders.", {}, "veska_cli mkdir RA14Z-SIM-1 /yaffs/tmp/run2", kStatus, kResets},
    {"upload",
     "Uploads files in one device session (the upload session of the device's command set); "
     "FILE=NAME gives a file another name on the device.",
     {}, "veska_cli upload RA14Z-SIM-1 values.lua=param/values.lua", kStatus, kResets},
    {"log",
     "Streams the device's log: the lines the filter lets through, or with --json the telemetry records, "
     "while recording every line in the device-log folder. Ctrl-C stops.",
     {{"--filter F", "comma-separated regular expressions of the lines to show (default: every line)"},
      {"--json", "one JSON object per shown line and per telemetry record, each with the time this "
                 "computer received it (\"time\", ISO 8601 with milliseconds)"},
      {"--timeout S", "end with an error when the device sends nothing for S seconds (stopping before "
                      "the first line is an error too)"}},
     "veska_cli log RA14Z-SIM-1 --filter 'sens_nd,mng_gsm'", kStatus, "Does not restart the tracker."},
    {"parse",
     "Reads a recorded device log and writes one JSON object per shown line and per telemetry record.",
     {{"--filter F", "comma-separated regular expressions of the lines to show"},
      {"--csv SERIES,...", "write the chosen telemetry series as CSV instead (N in a name is a channel number)"},
      {"--gpx OUT.gpx", "also write the track of the valid position fixes"}},
     "veska_cli parse device_log_101500.txt --csv vin,gsm.csq > supply.csv", kStatus, kNoDevice},
    {"test",
     "Lists and runs the Lua tests of a tracker, as the Tests page does: one result line per finished test "
     "(--json: JSON lines), then the statistics and a totals line on standard error. A WARNING is not OK: it "
     "fails the exit status and the JUnit file alike (<failure type=\"WARNING\">). Ctrl-C cancels the "
     "running test; a second Ctrl-C ends at once.",
     {{"--list", "list the tests the device offers and end"},
      {"--run NAME", "run this test (repeatable, in the order given)"},
      {"--all", "run every test; a device whose scripts register no test fails"},
      {"--repeat N", "run the chosen tests N times (1 to 10000)"},
      {"--json", "one JSON object a line for each result (script output goes to the log, never here)"},
      {"--junit FILE", "write the results as JUnit XML"},
      {"--answer NAME=VALUE", "answer a test's question to the operator without asking: NAME is the name of "
                              "the value the test asks for, e.g. --answer 'Status LED=yes' (repeatable)"},
      {"--memory-limit MIB", "the most memory the scripts may use (default the setting "
                             "TestRunner/MemoryLimitMiB, else 256); more fails the test with \"not enough memory\""},
      kRecords, kOperator},
     "veska_cli test RA14Z-SIM-1 --all --junit results.xml",
     "\n  0    every test ran and ended OK\n"
     "  1    a test ended ERROR, WARNING or CANCELED, the device's scripts register no test, or the run "
     "could not be recorded (each run is one record: see veska_cli records)\n"
     "  2    the command line was wrong (unknown option, no such test or device)\n"
     "  3    the device, the connection or the scripts' initialisation failed\n"
     "  130  interrupted (Ctrl-C, SIGTERM)",
     kResets, testFolders},
    {"flash",
     "Programs the firmware of one or several trackers at once through the boot loader, from a package "
     "(a folder with manifest.json, or a .zip) or from loose image files.",
     {{"--package DIR|ZIP", "the firmware package"},
      {"--boot FILE", "the boot loader image (with loose files)"},
      {"--app FILE", "the application image"},
      {"--map FILE", "the application's map"},
      {"--app5 FILE", "the application image for boot loaders of version 5 and above"},
      {"--map5 FILE", "its map"},
      {"--start-addr N", "the application's start address (with loose files; required there)"},
      {"--version N", "the firmware version to record"},
      {"--baud N", "the boot loader's line rate (default 921600) for a bridge that cannot take it"},
      kRecords, kOperator},
     "veska_cli flash RA14Z-SIM-1 RA14Z-SIM-2 --package fw-2.10.zip", kStatus,
     "Restarts the tracker into its new application at the end."},
    {"params",
     "Reads, changes, compares and writes a tracker's parameter set. Every write is read back: "
     "success only when the device holds what was asked.",
     {{"get", "print the set"},
      {"--json", "with get: the set as JSON, with kinds and the board type"},
      {"set NAME=VALUE...", "change entries"},
      {"--unlock", "with set: the device's own numbers (number_device, factory_number) may change too"},
      kRecords, kOperator,
      {"diff FILE", "compare the device's set with a values file"},
      {"put FILE", "write a whole values file"}},
     "veska_cli params RA14Z-SIM-1 set period_move=30", kStatus, kResets},
    {"assets",
     "Shows the production test plan of each board type (or of TYPE) from the TestAssets folder, "
     "and every problem found in the plans.",
     {}, "veska_cli assets VESKA-RA14Z", kStatus, kNoDevice},
    {"prodtest",
     "Runs each tracker's production test plan, all trackers at once, as the Tests-D page does.",
     {{"--json", "one JSON object per test step"}, {"--junit FILE", "write the results as JUnit XML"}, kRecords,
      kOperator},
     "veska_cli prodtest /dev/ttyUSB0 /dev/ttyUSB1 --junit line3.xml", kStatus, kResets},
    {"settest",
     "Cycles parameter sets through a tracker and counts the mismatches after each write.",
     {{"--sets FILE", "the sets file (required)"},
      {"--log FILE", "write the run's log here"},
      {"--cycles N", "how many passes over the sets"},
      kRecords, kOperator},
     "veska_cli settest RA14Z-SIM-1 --sets sets.txt --cycles 10", kStatus, kResets},
    {"records",
     "Finds the recorded production, flashing and parameter runs: a tracker's runs in time order, filtered "
     "by serial or factory number, dates, verdict and station, listed or exported; 'records show RUN-ID' "
     "prints one run with its tests.",
     {{"--serial N", "runs of the tracker with this serial (number_device) or factory number"},
      {"--since DATE", "runs started on or after DATE (YYYY-MM-DD or ISO 8601)"},
      {"--until DATE", "runs started before the end of DATE"},
      {"--verdict V", "PASS, FAIL, STOPPED or INCOMPLETE"},
      {"--station S", "runs of this station"},
      {"--json", "as JSON"},
      {"--csv", "as CSV (cells that a spreadsheet would take as a formula are kept as text)"},
      {"--junit FILE", "write the runs as JUnit XML"},
      kRecords},
     "veska_cli records --serial 79001234501 --since 2026-12-01", kStatus, kNoDevice},
    {"help", "Shows the help of a command.", {}, "veska_cli help flash", "0; 2 an unknown command.", kNoDevice},
};

} // namespace

// A linear search over the table. It returns the first entry whose name matches exactly, or
// nullptr when none does.
const sHelp *findHelp(const std::string &name)
{
    for (const sHelp &h : kHelp)
        if (name == h.name)
            return &h;
    return nullptr;
}

void printHelp(FILE *out, const sCommand &c)
{
    // The registered usage string leaves out the program name, so it is added here. The summary
    // comes from the registration, not from this table.
    std::fprintf(out, "usage: veska_cli %s\n\n%s\n", c.usage, c.summary);
    const sHelp *h = findHelp(c.name);
    // A command without a table entry stops after its usage and summary.
    if (!h)
        return;
    std::fprintf(out, "\n%s\n", h->description);
    if (!h->options.empty()) {
        std::fprintf(out, "\noptions:\n");
        // %-22s pads each flag to 22 columns so the texts line up. The longest flag here,
        // "--answer NAME=VALUE", is 19 characters. A longer flag would push its text to the right
        // rather than be cut.
        for (const sHelpOption &o : h->options)
            std::fprintf(out, "  %-22s %s\n", o.flag, o.text);
    }
    // Called only when the entry sets it. Its QString is converted to the local 8-bit encoding, as
    // every other message here is.
    if (h->more)
        std::fprintf(out, "\n%s\n", h->more().toLocal8Bit().constData());
    // The test entry's exit-status text starts with a newline, so its table begins on the line
    // after "exit status:". Every other entry's text follows on the same line.
    std::fprintf(out, "\nexample:\n  %s\n\nexit status: %s\n%s\n", h->example, h->exitCodes, h->device);
}

// Scans the arguments in order and stops at "--". For example, `cli PORT -- --help` is not taken
// as a help request: the "--help" is passed on to the command as an argument. "-h" counts as well
// as "--help".
bool wantsHelp(const QStringList &args)
{
    for (const QString &a : args) {
        if (a == QLatin1String("--"))
            return false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

} // namespace vkcli
