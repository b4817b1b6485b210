/*
 * Turns the command line into sOptions and holds the help text and the list of fault names.
 * parseOptions walks the arguments once. Switches without a value are matched first, then any
 * other name must be in the list of options that take a value, and only then is the next argument
 * taken as its value. A request for help or the version is reported by returning false with
 * exitNow set and the text to print in error, so the caller prints it to stdout and exits with 0
 * rather than treating it as an error.
 */
#include "options.h"

#include "vkbase/version.h"

#include <QRegularExpression>

#include <cmath>

const QStringList &knownFaults()
{
    // The full set of names the control socket's FAULT request knows; --fault accepts all of them
    // except "vanish", which ends the device.
    static const QStringList names = {
        QStringLiteral("silent"), QStringLiteral("slow"), QStringLiteral("garbage"),
        QStringLiteral("zdrop"), QStringLiteral("zflip"), QStringLiteral("verify-fail"),
        QStringLiteral("never-ready"), QStringLiteral("vanish"),
        QStringLiteral("boot-nack"), QStringLiteral("erase-refuse"), QStringLiteral("boot-silent"),
        QStringLiteral("frame-flip"), QStringLiteral("eon-fail"), QStringLiteral("exit-bad"),
        QStringLiteral("wrong-start-addr"), QStringLiteral("dot-entries")};
    // Built once on first use and shared by every caller.
    return names;
}

QString helpText()
{
    // The text --help prints; it also documents the control-socket requests, the boot modes and
    // the faults, so it has to follow any change to them.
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
  --log-rate N          log lines per second in log mode, on average (default
                        10; 0 = none; otherwise 0.01 to 10000)
  --replay FILE         stream the lines of FILE (looping) instead of the
                        generated telemetry
  --cli                 come up in CLI mode instead of log mode
  --no-verify           verify commands answer "Unknown command"
  --no-path-get         "session path_get" answers "Unknown command"
  --baud N              the application's UART rate (default 460800; 0 = any).
                        At another rate on the tty the device hears nothing
                        and what it sends arrives as garbage. The boot0
                        loader and the RAM programs run at 115200, the boot
                        loader at 921600.
  --pace                send and accept bytes no faster than the rate the
                        host set on the tty (10 bits a byte)
  --fault NAME          start with a fault on (repeatable): silent, slow,
                        garbage, zdrop, zflip, verify-fail, never-ready,
                        boot-nack, erase-refuse, boot-silent, frame-flip,
                        eon-fail, exit-bad, wrong-start-addr, dot-entries
  --slow-ms N           delay of every answer under the slow fault (default 2000)
  --zfault-offset N     byte of a transfer that zdrop/zflip hit (default 1000)
Firmware:
  --flash DIR           where the programmed flash is kept: boot.bin (the boot
                        area), app.bin and map.bin (default: <fs>.flash beside
                        the fs folder; with --count N > 1: DIR/<id>; absent =
                        factory firmware)
  --start-addr N        START_ADDR answer of the boot loader (default 0x100000)
  --hw-ver N            HW_VER answer (default 0x103)
  --boot-ver N          BOOT_VER of the factory boot loader (default 9)
  --erase-ms N          time the flash eraser works before it answers
                        (default 1000)
  --bootloader          power on into the stored boot loader, the tty set to
                        921600 (a device the host cannot reset)
  --stay                keep running when the parent process ends
  --quiet               print nothing on start
  --help, --version

Control socket (one line per request, answers "OK ..." or "ERR <reason>"):
  PING                          OK <id>
  GPIO SET <line> <0|1>         lines BOOT, RESET, IN1, IN2. RESET 1 holds
                                the device in reset, its falling edge boots it;
                                BOOT at that moment is kept (1 = the chip's
                                boot0 loader, see Boot modes below)
  GPIO GET <line>               OK <0|1>
  I2C READ <addr> <count>       OK <hex bytes, no blanks>
  I2C WRITE <addr> <hex bytes>  OK <count written>   (blanks in hex allowed)
                                chips: 0x50 EEPROM 256 bytes (first byte
                                written = address), 0x48 temperature sensor
                                (LM75 registers: 0 temp, 1 config, 2 hyst, 3 os)
  FAULT <name> <0|1>            switch a fault; "FAULT vanish 1" removes the
                                descriptor, socket and tty and ends the device
  FAULTS                        OK <active faults, comma separated>
  STATE                         OK <state> BOOT=<0|1>; state is reset, boot,
                                loader (boot0), ramprog, bootloader, halted,
                                log, cli or transfer
  RESET                         OK; reboot as after a RESET pulse with BOOT 0
  BOOTS                         OK <n>: how often the device started (power-on, resets)
  APPSTATE <done|unknown|never> OK
  EMIT <text>                   OK; sends <text>\r\n in log mode
  STATS                         OK lines=<log lines> bytes=<log bytes>
                                total=<all bytes sent> rx=<bytes received>
  FLASH                         OK boot=<factory|none|size> bootver=<n>
                                app=<factory|none|size> fw=<version> board=<text>
  BOOTLOADER                    OK; start the boot loader now, as a reset at
                                921600 does
Faults: silent (ignores input, sends nothing), slow (every answer delayed
by --slow-ms), garbage (random bytes before answers and between log lines),
zdrop/zflip (drop / flip one byte of every ZMODEM transfer), verify-fail
(verify answers VERIFY:FAIL), never-ready (GET_APP_RUN_STATE never DONE),
dot-entries (every full listing starts with two "." entries and a ".."),
vanish (see above).
Boot modes: a falling RESET edge with BOOT high enters the chip's boot0
loader (115200): XLOADER frames are checked (magic words, length, CRC-32) and
answered 0x55 0xAA (taken) or 0xAA 0x55 (refused), then the RAM program acts
by its size: 19044/18760 bytes erase the flash, 30944 bytes is the NOR test
(it prints "Test NOR OK" after the next reset), 19072 bytes plus a parameter
block and data programs the boot area. A reset with BOOT low while the tty
runs at 921600 starts the stored boot loader: "SDRAM", then ZMODEM commands
WHO_IS_THERE, BOOT_VER, HW_VER, FW_VER, START_ADDR answered by ZCOMPL with the
number in its four header bytes, uploads of tst.bin and map.bin, then
"Exit code:" and one byte (3 = update started) and the new application.
An application image names itself with the text
"VESKA-FW board=<board> version=<a.b.c[.d]>" anywhere in its first 64 KiB.
Boot faults: boot-nack (every frame refused), erase-refuse (eraser refused),
boot-silent (loaders never answer), frame-flip (one byte of the next frame
flipped), eon-fail ("Test NOR Fail"), exit-bad (exit code 2),
wrong-start-addr (START_ADDR answers another address).
)");
}

namespace {
bool toLongLong(const QString &s, long long *out)
{
    bool ok = false;
    const long long v = s.toLongLong(&ok);
    // A negative number is refused like text that is not a number, so every millisecond, count and
    // offset option is at least 0.
    if (!ok || v < 0)
        return false;
    *out = v;
    return true;
}

bool toWord(const QString &s, quint32 *out)
{
    bool ok = false;
    // A "0x" or "0X" prefix selects hex, anything else is decimal: "0x100000" and "1048576" give
    // the same word.
    const qulonglong v = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toULongLong(&ok, 16)
                                                                                : s.toULongLong(&ok, 10);
    // Values above 32 bits are refused instead of being cut down; 0xFFFFFFFF itself is accepted.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<quint32>(v);
    return true;
}
} // namespace

// Returns false with error set on the first bad argument; later options override earlier ones,
// except --fault, which adds to a list.
bool parseOptions(const QStringList &args, sOptions *o, QString *error, bool *exitNow)
{
    *exitNow = false;
    // Takes the argument after option i as its value and moves i past it, so the loop resumes
    // after the value. The value is taken as it stands, even if it starts with "--".
    auto value = [&](int &i, QString *v) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("option %1 needs a value").arg(args.at(i));
            return false;
        }
        *v = args.at(++i);
        return true;
    };
    // Every option that takes a value must be named here; an option missing from this list is
    // refused as unknown before its value would be read.
    static const QStringList valueOptions = {
        QStringLiteral("--fs"), QStringLiteral("--count"), QStringLiteral("--index"), QStringLiteral("--kind"),
        QStringLiteral("--name"), QStringLiteral("--type"), QStringLiteral("--board"), QStringLiteral("--serial"),
        QStringLiteral("--factory"), QStringLiteral("--dialect"), QStringLiteral("--startup-ms"),
        QStringLiteral("--ready-ms"), QStringLiteral("--slow-ms"), QStringLiteral("--zfault-offset"),
        QStringLiteral("--app-state"), QStringLiteral("--log-rate"), QStringLiteral("--replay"), QStringLiteral("--fault"),
        QStringLiteral("--baud"), QStringLiteral("--flash"), QStringLiteral("--start-addr"), QStringLiteral("--hw-ver"),
        QStringLiteral("--boot-ver"), QStringLiteral("--erase-ms")};
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        QString v;
        long long n = 0;
        // Help and version stop the parse at once, so options after them are not checked.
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
        } else if (a == QLatin1String("--pace")) {
            o->pace = true;
        } else if (a == QLatin1String("--bootloader")) {
            o->startInBootLoader = true;
        } else if (!valueOptions.contains(a)) {
            *error = QStringLiteral("unknown option '%1' (see --help)").arg(a);
            return false;
        } else if (!value(i, &v)) {
            return false;
        } else if (a == QLatin1String("--fs")) {
            o->fsDir = v;
        } else if (a == QLatin1String("--count")) {
            // The device count is limited to 1..64 devices in one process.
            if (!toLongLong(v, &n) || n < 1 || n > 64) { *error = QStringLiteral("--count wants 1..64"); return false; }
            o->count = static_cast<int>(n);
        } else if (a == QLatin1String("--index")) {
            // An explicit id number must be from 1 to 100000; 0, the default, lets the caller pick
            // the lowest free number.
            if (!toLongLong(v, &n) || n < 1 || n > 100000) { *error = QStringLiteral("--index wants a number from 1"); return false; }
            o->index = static_cast<int>(n);
        } else if (a == QLatin1String("--kind")) {
            // The kind becomes the start of the device id, "<kind>-SIM-<n>", so it is held to
            // exactly five letters or digits.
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
            // Only digits are accepted, 1 to 18 of them, and they are kept as text.
            if (!QRegularExpression(QStringLiteral("^\\d{1,18}$")).match(v).hasMatch()) { *error = QStringLiteral("--serial wants digits"); return false; }
            o->serial = v;
        } else if (a == QLatin1String("--factory")) {
            // Like --serial but limited to 13 digits.
            if (!QRegularExpression(QStringLiteral("^\\d{1,13}$")).match(v).hasMatch()) { *error = QStringLiteral("--factory wants up to 13 digits"); return false; }
            o->factory = v;
        } else if (a == QLatin1String("--dialect")) {
            // "fs" is accepted as another name for the second dialect.
            if (v == QLatin1String("first")) o->dialect = eDialect::First;
            else if (v == QLatin1String("second") || v == QLatin1String("fs")) o->dialect = eDialect::Second;
            else if (v == QLatin1String("both")) o->dialect = eDialect::Both;
            else { *error = QStringLiteral("--dialect wants first, second or both"); return false; }
        } else if (a == QLatin1String("--startup-ms")) {
            // The millisecond options are stored as given and are not upper-bounded here.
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
            // "nan", "inf" and rates so small that no line would ever come are refused.
            bool ok = false;
            const double r = v.toDouble(&ok);
            if (!ok || !std::isfinite(r) || (r != 0.0 && (r < 0.01 || r > 10000.0))) {
                *error = QStringLiteral("--log-rate wants 0 or a number of lines per second from 0.01 to 10000, not '%1'").arg(v);
                return false;
            }
            o->logRate = r;
        } else if (a == QLatin1String("--baud")) {
            // 0 means any UART rate; other rates must be from 50 to 4000000.
            if (!toLongLong(v, &n) || (n != 0 && (n < 50 || n > 4000000))) { *error = QStringLiteral("--baud wants 0 or a rate from 50 to 4000000"); return false; }
            o->baud = n;
        } else if (a == QLatin1String("--flash")) {
            o->flashDir = v;
        } else if (a == QLatin1String("--start-addr") || a == QLatin1String("--hw-ver") || a == QLatin1String("--boot-ver")) {
            quint32 u = 0;
            // Decimal or 0x-prefixed hex, up to 0xFFFFFFFF.
            if (!toWord(v, &u)) { *error = QStringLiteral("%1 wants a 32-bit number (decimal or 0x hex)").arg(a); return false; }
            (a == QLatin1String("--start-addr") ? o->startAddr : a == QLatin1String("--hw-ver") ? o->hwVer : o->bootVer) = u;
        } else if (a == QLatin1String("--erase-ms")) {
            if (!toLongLong(v, &o->eraseMs)) { *error = QStringLiteral("--erase-ms wants a number"); return false; }
        } else if (a == QLatin1String("--replay")) {
            // The file is not opened here; only the path is kept.
            o->replay = v;
        } else if (a == QLatin1String("--fault")) {
            // Checked against the known names; "vanish" is refused because it would end the device
            // at once.
            if (!knownFaults().contains(v) || v == QLatin1String("vanish")) {
                *error = QStringLiteral("unknown fault '%1'").arg(v);
                return false;
            }
            // Repeating --fault adds the name again; duplicates are not removed here.
            o->faults << v;
        }
    }
    // Reached only when every argument was accepted; options not given keep the defaults sOptions
    // was built with.
    return true;
}
