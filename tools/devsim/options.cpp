#include "options.h"

#include "vkbase/version.h"

#include <QRegularExpression>

const QStringList &knownFaults()
{
    static const QStringList names = {
        QStringLiteral("silent"), QStringLiteral("slow"), QStringLiteral("garbage"),
        QStringLiteral("zdrop"), QStringLiteral("zflip"), QStringLiteral("verify-fail"),
        QStringLiteral("never-ready"), QStringLiteral("vanish")};
    return names;
}

QString helpText()
{
    return QStringLiteral(
R"(Usage: veska_devsim [options]

A simulated VESKA tracker on a pseudo-terminal. It publishes itself in the
simulator registry folder ($VESKA_SIM_DIR, else $XDG_RUNTIME_DIR/veska-sim,
else /tmp/veska-sim-<uid>) so the program lists it as a port, and serves a
control socket for its GPIO lines, I2C bus and faults. It prints the tty and
descriptor paths and runs until SIGINT/SIGTERM or until its parent ends.
All its timings are multiplied by VESKA_TIME_SCALE.

Device:
  --fs DIR              file-system folder; created and seeded when missing
                        or empty (with --count N > 1: DIR/<id> per device).
                        Default: <registry>/<id>.fs
  --count N             run N devices in this process (default 1)
  --index N             id number of the (first) device: <kind>-SIM-N
                        (default: lowest number not used in the registry)
  --kind KIND           five-character kind of the id (default RA14Z). Any
                        other kind (e.g. SIMXX) is a device the program will
                        not reset through BOOT/RESET.
  --name TEXT           display name (default "Simulated tracker N")
  --type TEXT           descriptor type (default "ST GNSS simulated tracker")
  --board TEXT          answer to BOARD_TYPE (default VESKA-RA14Z)
  --serial DIGITS       number_device of a freshly seeded fs
  --factory DIGITS      factory_number of a freshly seeded fs
Behaviour:
  --dialect D           file-system commands it knows: first ("dir", "del",
                        "rm", "mk", "fs__file_get", "FS__FILE_PUT"), second
                        ("FS__DIR_LIST", "FS__FILE_REMOVE", "FS__DIR_REMOVE",
                        "FS__DIR_CREATE", "getfile", "putfile"; alias fs) or
                        both (default)
  --startup-ms N        silent boot time after power-on and reset (default 3000)
  --ready-ms N          from end of boot until GET_APP_RUN_STATE says DONE
                        (default 1000)
  --app-state S         GET_APP_RUN_STATE: done (default), unknown ("Unknown
                        command"), never (never DONE)
  --log-rate N          log lines per second in log mode (default 10; 0 = none)
  --replay FILE         stream the lines of FILE (looping) instead of the
                        generated telemetry
  --cli                 come up in CLI mode instead of log mode
  --no-verify           verify commands answer "Unknown command"
  --no-path-get         "session path_get" answers "Unknown command"
  --fault NAME          start with a fault on (repeatable): silent, slow,
                        garbage, zdrop, zflip, verify-fail, never-ready
  --slow-ms N           delay of every answer under the slow fault (default 2000)
  --zfault-offset N     byte of a transfer that zdrop/zflip hit (default 1000)
  --stay                keep running when the parent process ends
  --quiet               print nothing on start
  --help, --version

Control socket (one line per request, answers "OK ..." or "ERR <reason>"):
  PING                          OK <id>
  GPIO SET <line> <0|1>         lines BOOT, RESET, IN1, IN2. RESET 1 holds
                                the device in reset, its falling edge boots it;
                                BOOT at that moment is kept (1 = boot loader,
                                silent until the loader protocol is spoken)
  GPIO GET <line>               OK <0|1>
  I2C READ <addr> <count>       OK <hex bytes, no blanks>
  I2C WRITE <addr> <hex bytes>  OK <count written>   (blanks in hex allowed)
                                chips: 0x50 EEPROM 256 bytes (first byte
                                written = address), 0x48 temperature sensor
                                (LM75 registers: 0 temp, 1 config, 2 hyst, 3 os)
  FAULT <name> <0|1>            switch a fault; "FAULT vanish 1" removes the
                                descriptor, socket and tty and ends the device
  FAULTS                        OK <active faults, comma separated>
  STATE                         OK <reset|boot|loader|log|cli|transfer> BOOT=<0|1>
  RESET                         OK; reboot as after a RESET pulse with BOOT 0
  APPSTATE <done|unknown|never> OK
  EMIT <text>                   OK; sends <text>\r\n in log mode
Faults: silent (ignores input, sends nothing), slow (every answer delayed
by --slow-ms), garbage (random bytes before answers and between log lines),
zdrop/zflip (drop / flip one byte of every ZMODEM transfer), verify-fail
(verify answers VERIFY:FAIL), never-ready (GET_APP_RUN_STATE never DONE),
vanish (see above).
)");
}

namespace {
bool toLongLong(const QString &s, long long *out)
{
    bool ok = false;
    const long long v = s.toLongLong(&ok);
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}
} // namespace

bool parseOptions(const QStringList &args, sOptions *o, QString *error, bool *exitNow)
{
    *exitNow = false;
    auto value = [&](int &i, QString *v) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(args.at(i));
            return false;
        }
        *v = args.at(++i);
        return true;
    };
    static const QStringList valueOptions = {
        QStringLiteral("--fs"), QStringLiteral("--count"), QStringLiteral("--index"), QStringLiteral("--kind"),
        QStringLiteral("--name"), QStringLiteral("--type"), QStringLiteral("--board"), QStringLiteral("--serial"),
        QStringLiteral("--factory"), QStringLiteral("--dialect"), QStringLiteral("--startup-ms"),
        QStringLiteral("--ready-ms"), QStringLiteral("--slow-ms"), QStringLiteral("--zfault-offset"),
        QStringLiteral("--app-state"), QStringLiteral("--log-rate"), QStringLiteral("--replay"), QStringLiteral("--fault")};
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        QString v;
        long long n = 0;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            *exitNow = true;
            *error = helpText();
            return false;
        } else if (a == QLatin1String("--version")) {
            *exitNow = true;
            *error = QStringLiteral("veska_devsim %1.%2.%3.%4").arg(vk::kVersionMajor).arg(vk::kVersionMinor).arg(vk::kVersionPatch).arg(vk::kVersionBuild);
            return false;
        } else if (a == QLatin1String("--cli")) {
            o->startCli = true;
        } else if (a == QLatin1String("--no-verify")) {
            o->noVerify = true;
        } else if (a == QLatin1String("--no-path-get")) {
            o->noPathGet = true;
        } else if (a == QLatin1String("--stay")) {
            o->stay = true;
        } else if (a == QLatin1String("--quiet")) {
            o->quiet = true;
        } else if (!valueOptions.contains(a)) {
            *error = QStringLiteral("unknown option '%1' (see --help)").arg(a);
            return false;
        } else if (!value(i, &v)) {
            return false;
        } else if (a == QLatin1String("--fs")) {
            o->fsDir = v;
        } else if (a == QLatin1String("--count")) {
            if (!toLongLong(v, &n) || n < 1 || n > 64) { *error = QStringLiteral("--count wants 1..64"); return false; }
            o->count = static_cast<int>(n);
        } else if (a == QLatin1String("--index")) {
            if (!toLongLong(v, &n) || n < 1 || n > 100000) { *error = QStringLiteral("--index wants a number from 1"); return false; }
            o->index = static_cast<int>(n);
        } else if (a == QLatin1String("--kind")) {
            if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9]{5}$")).match(v).hasMatch()) {
                *error = QStringLiteral("--kind wants five letters or digits");
                return false;
            }
            o->kind = v;
        } else if (a == QLatin1String("--name")) {
            o->name = v;
        } else if (a == QLatin1String("--type")) {
            o->type = v;
        } else if (a == QLatin1String("--board")) {
            o->board = v;
        } else if (a == QLatin1String("--serial")) {
            if (!QRegularExpression(QStringLiteral("^\\d{1,18}$")).match(v).hasMatch()) { *error = QStringLiteral("--serial wants digits"); return false; }
            o->serial = v;
        } else if (a == QLatin1String("--factory")) {
            if (!QRegularExpression(QStringLiteral("^\\d{1,13}$")).match(v).hasMatch()) { *error = QStringLiteral("--factory wants up to 13 digits"); return false; }
            o->factory = v;
        } else if (a == QLatin1String("--dialect")) {
            if (v == QLatin1String("first")) o->dialect = eDialect::First;
            else if (v == QLatin1String("second") || v == QLatin1String("fs")) o->dialect = eDialect::Second;
            else if (v == QLatin1String("both")) o->dialect = eDialect::Both;
            else { *error = QStringLiteral("--dialect wants first, second or both"); return false; }
        } else if (a == QLatin1String("--startup-ms")) {
            if (!toLongLong(v, &o->startupMs)) { *error = QStringLiteral("--startup-ms wants a number"); return false; }
        } else if (a == QLatin1String("--ready-ms")) {
            if (!toLongLong(v, &o->readyMs)) { *error = QStringLiteral("--ready-ms wants a number"); return false; }
        } else if (a == QLatin1String("--slow-ms")) {
            if (!toLongLong(v, &o->slowMs)) { *error = QStringLiteral("--slow-ms wants a number"); return false; }
        } else if (a == QLatin1String("--zfault-offset")) {
            if (!toLongLong(v, &o->zfaultOffset)) { *error = QStringLiteral("--zfault-offset wants a number"); return false; }
        } else if (a == QLatin1String("--app-state")) {
            if (v == QLatin1String("done")) o->appState = eAppState::Done;
            else if (v == QLatin1String("unknown")) o->appState = eAppState::Unknown;
            else if (v == QLatin1String("never")) o->appState = eAppState::Never;
            else { *error = QStringLiteral("--app-state wants done, unknown or never"); return false; }
        } else if (a == QLatin1String("--log-rate")) {
            bool ok = false;
            const double r = v.toDouble(&ok);
            if (!ok || r < 0 || r > 10000) { *error = QStringLiteral("--log-rate wants 0..10000"); return false; }
            o->logRate = r;
        } else if (a == QLatin1String("--replay")) {
            o->replay = v;
        } else if (a == QLatin1String("--fault")) {
            if (!knownFaults().contains(v) || v == QLatin1String("vanish")) {
                *error = QStringLiteral("unknown fault '%1'").arg(v);
                return false;
            }
            o->faults << v;
        }
    }
    return true;
}
