// The tracker's command line: echo, commands and their answers, file system,
// upload session and the ZMODEM transfers.
#include "simtracker.h"

#include "eventloop.h"
#include "transfer.h"
#include "vkbase/text1251.h"
#include "zmodemrx.h"
#include "vkbase/timescale.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Folder that "session start" recreates and that uploads go to while a session is open; "session
// stop" commits it into kCurrentDir.
const char *kSessionDir = "/yaffs/serial_param/new";
const char *kCurrentDir = "/yaffs/serial_param/current";
// ZMODEM's escape byte; "**" followed by it on the command line means a ZMODEM sender has begun
// without being asked.
constexpr char ZDLE = 0x18;

// The command families of the file system and their two spellings.
struct sFamily { const char *first; const char *second; };
// Indexed by the enum below, so the two must keep the same order; kPut must stay last because
// execute loops up to it.
const sFamily kFamilies[] = {
    {"del", "fs__file_remove"},
    {"mk", "fs__dir_create"},
    {"rm", "fs__dir_remove"},
    {"dir", "fs__dir_list"},
    {"fs__file_get", "getfile"},
    {"fs__file_put", "putfile"},
};
enum { kDelete, kMakeDir, kRemoveDir, kList, kGet, kPut };

// Returns the first candidate found executable, trying each name in the fixed folders first and
// then on PATH before moving to the next name; an empty string means none was found.
QString findTool(const QStringList &names)
{
    for (const QString &n : names) {
        for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
            const QString p = QString::fromLatin1(dir) + QLatin1Char('/') + n;
            if (QFileInfo(p).isExecutable())
                return p;
        }
        const QString p = QStandardPaths::findExecutable(n);
        if (!p.isEmpty())
            return p;
    }
    return QString();
}

// The device's argument splitting: blanks separate arguments except inside
// double quotes, which are removed ("a b" is one argument, "" an empty one).
QStringList splitArgs(const QString &text)
{
    // An unbalanced quote keeps the rest of the text, blanks included, as one argument; for
    // example a "b c gives ["a", "b c"].
    QStringList out;
    QString cur;
    // have marks that an argument was started even when nothing was added to cur, which is how ""
    // becomes an empty argument rather than nothing.
    bool inQuotes = false, have = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            have = true;
        } else if (!inQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (have)
                out << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out << cur;
    return out;
}
} // namespace

// Echoes printable input back, builds m_line and runs it on CR; the echo collected so far is sent
// before anything that changes the state so the terminal sees it in order.
void cSimTracker::handleCliInput(const QByteArray &bytes)
{
    QByteArray echo;
    for (int i = 0; i < bytes.size(); ++i) {
        // Checked before each byte, because execute may switch to a transfer or the log in the
        // middle of a buffer.
        if (m_state != eState::Cli) {
            // A command switched modes; the rest of the input belongs there.
            send(echo);
            const QByteArray rest = bytes.mid(i);
            if (m_state == eState::Transfer && m_transfer)
                m_transfer->toChild(rest);
            else if (m_state == eState::Log)
                handleLogInput(rest);
            return;
        }
        const char ch = bytes.at(i);
        // The sender's closing "OO" after the session has ended: the first
        // two bytes of a fresh line at most, so a command's own O stays.
        if (ch == 'O' && m_line.isEmpty() && m_drainOs > 0 && Clock::now() < m_drainUntil) {
            --m_drainOs;
            continue;
        }
        // Any byte other than a dropped O ends the drain, so an O later on the line is kept.
        m_drainOs = 0;
        if (ch == '\r') {
            echo += "\r\n";
            send(echo);
            echo.clear();
            const QByteArray line = m_line;
            m_line.clear();
            execute(line);
        } else if (ch == '\n') {
            // LF is echoed but neither ends nor extends the line; only CR runs a command.
            echo += '\n';
        } else if (ch == '\b' || ch == 0x7F) {
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                echo += "\b \b";
            }
        } else if (ch == ZDLE && m_line.endsWith("**")) {
            // A ZMODEM sender started without "rz": a file for the upload
            // folder or a remote command.
            send(echo);
            m_line.clear();
            startAutoReceive("**" + bytes.mid(i));
            return;
        } else if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') {
            if (m_line.size() < 1024) {
                m_line += ch;
                echo += ch;
            }
        }
    }
    send(echo);
}

// Ensures the answer ends with a line break before the prompt; an empty body still gives "\r\n"
// then the prompt.
void cSimTracker::finishCommand(const QByteArray &body)
{
    QByteArray out = body;
    if (out.isEmpty() || !out.endsWith('\n'))
        out += "\r\n";
    out += "CLI>";
    send(out);
}

// An open session wins over the folder set by the put command; with neither, uploads go to the
// root.
QString cSimTracker::uploadDir() const
{
    if (m_sessionOpen)
        return QString::fromLatin1(kSessionDir);
    return m_putDir.isEmpty() ? QStringLiteral("/") : m_putDir;
}

// Each command answer goes through finishCommand, except commands that start a transfer, restart
// or leave for the log, which answer in their own way.
void cSimTracker::execute(const QByteArray &rawLine)
{
    const QString text = vk::fromLocal8(rawLine).trimmed();
    if (text.isEmpty()) {
        send("CLI>");
        return;
    }
    const int sp = text.indexOf(QLatin1Char(' '));
    // Only the command word is lower-cased, so upper-case spellings in help match; argument case
    // is kept.
    const QString word = (sp < 0 ? text : text.left(sp)).toLower();
    const QString args = sp < 0 ? QString() : text.mid(sp + 1).trimmed();     // raw, for sms
    const QStringList argv = splitArgs(args);
    const QString arg1 = argv.value(0);
    // Quotes the bytes as typed, not decoded, so the reply echoes exactly what was sent.
    const QByteArray unknown = "Unknown command: " + rawLine.trimmed() + "\r\n";

    // File-system families: which spelling this firmware knows.
    for (int f = 0; f <= kPut; ++f) {
        const bool first = word == QLatin1String(kFamilies[f].first);
        const bool second = word == QLatin1String(kFamilies[f].second);
        if (!first && !second)
            continue;
        // Each family answers only to the spelling of the configured dialect; the other spelling
        // is treated as unknown.
        if ((first && m_opt.dialect == eDialect::Second) || (second && m_opt.dialect == eDialect::First)) {
            finishCommand(unknown);
            return;
        }
        // A path with blanks must come quoted: more words than the command
        // takes is an error, never a guess at which path was meant.
        static const char *const kFailure[] = {"Can't delete file", "Can't create directory", "Can't delete directory",
                                               "Can't open dir", "Can't open file", "Can't set upload directory"};
        // dir takes a path and an option, every other family one path; for example dir "/a b" f
        // passes, del a b fails.
        if (argv.size() > (f == kList ? 2 : 1)) {
            finishCommand(QByteArray(kFailure[f]) + ": too many arguments\r\n");
            return;
        }
        switch (f) {
        case kList: {
            if (argv.size() == 2 && argv.at(1) != QLatin1String("f")) {
                finishCommand("Can't open dir: unknown option\r\n");
                return;
            }
            // The only accepted option is "f", which selects the full listing with attributes.
            const bool full = argv.size() == 2;
            finishCommand(listing(arg1.isEmpty() ? QStringLiteral("/") : arg1, full));
            return;
        }
        case kDelete:
            switch (m_fs.removeFile(arg1)) {
            case cDeviceFs::eResult::Ok: finishCommand("file is deleted\r\n"); break;
            case cDeviceFs::eResult::Missing: finishCommand("Can't delete file: no such file\r\n"); break;
            case cDeviceFs::eResult::WrongKind: finishCommand("Can't delete file: it is a directory\r\n"); break;
            case cDeviceFs::eResult::BadPath: finishCommand("Can't delete file: invalid path\r\n"); break;
            default: finishCommand("Can't delete file\r\n"); break;
            }
            return;
        case kRemoveDir:
            switch (m_fs.removeDir(arg1)) {
            case cDeviceFs::eResult::Ok: finishCommand("directory is deleted\r\n"); break;
            case cDeviceFs::eResult::NotEmpty: finishCommand("Can't delete directory: not empty\r\n"); break;
            case cDeviceFs::eResult::Missing: finishCommand("Can't delete directory: no such directory\r\n"); break;
            case cDeviceFs::eResult::WrongKind: finishCommand("Can't delete directory: not a directory\r\n"); break;
            case cDeviceFs::eResult::BadPath: finishCommand("Can't delete directory: invalid path\r\n"); break;
            default: finishCommand("Can't delete directory\r\n"); break;
            }
            return;
        case kMakeDir:
            switch (m_fs.makeDir(arg1)) {
            case cDeviceFs::eResult::Ok: finishCommand("directory created\r\n"); break;
            case cDeviceFs::eResult::Exists: finishCommand("Can't create directory: already exists\r\n"); break;
            case cDeviceFs::eResult::Missing: finishCommand("Can't create directory: no parent directory\r\n"); break;
            case cDeviceFs::eResult::BadPath: finishCommand("Can't create directory: invalid path\r\n"); break;
            default: finishCommand("Can't create directory\r\n"); break;
            }
            return;
        case kGet:
            startSend(arg1);
            return;
        case kPut: {
            QString host, normalized;
            const QString dir = arg1;
            if (dir.isEmpty() || !m_fs.resolve(dir, &host, &normalized) || !QFileInfo(host).isDir()) {
                finishCommand("Can't set upload directory\r\n");
                return;
            }
            m_putDir = normalized;
            send("Upload directory set\r\n");
            // The put command sets the folder and goes straight into a receive, unlike rz which
            // only uses the folder already set.
            startReceive(m_putDir, QByteArray());
            return;
        }
        }
    }

    if (word == QLatin1String("cli")) {
        finishCommand(QByteArray());
    } else if (word == QLatin1String("exit")) {
        enterLog();
    } else if (word == QLatin1String("get_app_run_state")) {
        if (m_appState == eAppState::Unknown)
            finishCommand(unknown);
        else
            finishCommand(appReady() ? "DONE\r\n" : "INIT\r\n");
    } else if (word == QLatin1String("board_type")) {
        finishCommand(m_app.board.toLatin1() + "\r\n");
    } else if (word == QLatin1String("restart") && (argv.isEmpty() || (argv.size() == 1 && arg1.compare(QLatin1String("noboot"), Qt::CaseInsensitive) == 0))) {
        send("Restarting...\r\n");
        m_bootLatched = false;
        reboot(false);
    } else if (word == QLatin1String("self_test_enter")) {
        finishCommand("Self test mode\r\n");
    } else if (word == QLatin1String("sms")) {
        // Passes the raw argument text, not the split list, so quotes and spacing reach the SMS
        // parser untouched.
        finishCommand(sms(args));
    } else if (word == QLatin1String("file_verify") || word == QLatin1String("fs__file_verify")) {
        finishCommand(m_opt.noVerify ? unknown : verify(argv, QStringLiteral("/"), true));
    } else if (word == QLatin1String("verify")) {
        finishCommand(m_opt.noVerify ? unknown : verify(argv, uploadDir(), false));
    } else if (word == QLatin1String("session")) {
        // Any subcommand given with extra arguments is treated as unknown.
        const QString sub = argv.size() == 1 ? arg1.toLower() : QString();
        if (sub == QLatin1String("start")) {
            // Recreating empties the session folder, so a new start discards files uploaded to an
            // earlier unclosed session.
            if (m_fs.recreateDir(QString::fromLatin1(kSessionDir))) {
                m_sessionOpen = true;
                finishCommand("Session open\r\n");
            } else {
                finishCommand("Can't open session\r\n");
            }
        } else if (sub == QLatin1String("path_get") && !m_opt.noPathGet) {
            finishCommand(m_sessionOpen ? "Path: " + QByteArray(kSessionDir) + "\r\n" : QByteArray("Session not open\r\n"));
        } else if (sub == QLatin1String("stop")) {
            if (!m_sessionOpen) {
                finishCommand("Session not open\r\n");
            } else {
                // Closed before the commit, so a failed commit still leaves no session open.
                m_sessionOpen = false;
                finishCommand(cParamStore::commitSession(m_fs, QString::fromLatin1(kSessionDir), QString::fromLatin1(kCurrentDir))
                                  ? QByteArray("Session close\r\n") : QByteArray("Session commit failed\r\n"));
            }
        } else {
            finishCommand(unknown);
        }
    } else if (word == QLatin1String("rz")) {
        startReceive(uploadDir(), QByteArray());
    } else if (word == QLatin1String("help")) {
        finishCommand("Commands: cli exit GET_APP_RUN_STATE BOARD_TYPE restart noboot SELF_TEST_ENTER sms\r\n"
                      "  file system: dir/FS__DIR_LIST del/FS__FILE_REMOVE rm/FS__DIR_REMOVE mk/FS__DIR_CREATE\r\n"
                      "  fs__file_get/getfile FS__FILE_PUT/putfile file_verify FS__FILE_VERIFY VERIFY\r\n"
                      "  session start|path_get|stop, rz\r\n");
    } else {
        finishCommand(unknown);
    }
}

// Returns an error text for a list failure, "Dir empty" for no entries, else one line per entry
// ending "\n\r"; the full form is |name*attrs*mtime*size|.
QByteArray cSimTracker::listing(const QString &path, bool full)
{
    QList<cDeviceFs::sEntry> entries;
    switch (m_fs.list(path, &entries)) {
    case cDeviceFs::eResult::Ok:
        break;
    case cDeviceFs::eResult::Failed:
        return "Can't get dir list\r\n";
    default:
        return "Can't open dir\r\n";
    }
    if (entries.isEmpty())
        return "Dir empty\r\n";
    QByteArray out;
    // Some firmware lists the folder itself and its parent, even twice.
    if (full && fault("dot-entries"))
        out += "|.*drw*0*0|\n\r|.*drw*0*0|\n\r|..*drw*0*0|\n\r";
    for (const cDeviceFs::sEntry &e : entries) {
        const QByteArray name = vk::toLocal8(e.name);
        if (full) {
            // Three attribute letters; for example a readable, writable file gives "-rw".
            const QByteArray attrs = QByteArray(e.isDir ? "d" : "-") + (e.readable ? "r" : "-") + (e.writable ? "w" : "-");
            out += "|" + name + "*" + attrs + "*" + QByteArray::number(e.mtime) + "*" + QByteArray::number(e.size) + "|\n\r";
        } else {
            out += name + "\n\r";
        }
    }
    return out;
}

// Expects exactly a path and a decimal checksum of at most 0xFFFF; any other count leaves ok false
// and reports bad arguments.
QByteArray cSimTracker::verify(const QStringList &argv, const QString &baseDir, bool withPath)
{
    bool ok = false;
    const uint crc = argv.size() == 2 ? argv.at(1).toUInt(&ok, 10) : 0;
    QString path = argv.value(0);
    if (!ok || crc > 0xFFFF || path.isEmpty())
        return "ERROR: bad arguments\r\n";
    // Only the file_verify form honours an absolute path; plain verify always prefixes the upload
    // folder, so verify a.bin 1234 with a session open reads /yaffs/serial_param/new/a.bin.
    if (!withPath || !path.startsWith(QLatin1Char('/')))
        path = baseDir + QLatin1Char('/') + path;
    if (fault("verify-fail"))
        return "VERIFY:FAIL\r\n";
    QByteArray data;
    if (m_fs.readFile(path, &data) != cDeviceFs::eResult::Ok)
        return "VERIFY:FAIL\r\n";
    return cDeviceFs::crc16(data) == crc ? QByteArray("VERIFY:OK\r\n") : QByteArray("VERIFY:FAIL\r\n");
}

QByteArray cSimTracker::sms(const QString &text)
{
    // The answer ends in a single "\n" so that the last character before the
    // prompt is the only one after the value.
    const QString upper = text.toUpper();
    QString err;
    if (upper.startsWith(QLatin1String("BB+GP="))) {
        const QString name = text.mid(6).trimmed();
        QString value;
        if (m_params.get(name, &value, &err))
            return "OK. Answer: OK " + vk::toLocal8(name) + ": " + vk::toLocal8(value) + "\n";
        return "OK. Answer: ERROR " + vk::toLocal8(err) + "\n";
    }
    if (upper.startsWith(QLatin1String("BB+CP="))) {
        const QString rest = text.mid(6);
        // Splits at the first comma, so a value may itself contain commas.
        const int comma = rest.indexOf(QLatin1Char(','));
        if (comma < 0)
            return "OK. Answer: ERROR missing value\n";
        const QString name = rest.left(comma).trimmed();
        const QString value = rest.mid(comma + 1).trimmed();
        if (m_params.set(name, value, &err))
            return "OK. Answer: OK " + vk::toLocal8(name) + ": " + vk::toLocal8(value) + "\n";
        return "OK. Answer: ERROR " + vk::toLocal8(err) + "\n";
    }
    if (upper == QLatin1String("BB+VER"))
        return "OK. Answer: OK " + m_app.version.toLatin1() + "\n";
    if (upper == QLatin1String("BB+ID"))
        return "OK. Answer: OK " + m_id.toLatin1() + "\n";
    return "OK. Answer: ERROR unknown command\n";
}

// Sends one device file with the host's sz; answers with an error and stays in the CLI if the
// file, sz or staging link is unavailable.
void cSimTracker::startSend(const QString &devicePath)
{
    QString host;
    if (devicePath.isEmpty() || !m_fs.resolve(devicePath, &host) || !QFileInfo(host).isFile()) {
        finishCommand("Can't open file\r\n");
        return;
    }
    const QString sz = findTool({QStringLiteral("sz"), QStringLiteral("lsz")});
    if (sz.isEmpty()) {
        std::fprintf(stderr, "veska_devsim: lrzsz's sz is not installed; cannot send files\n");
        finishCommand("Can't send file: no ZMODEM sender\r\n");
        return;
    }
    const QFileInfo fi(host);
    // The name goes out as the device spells it, in Windows-1251: a name
    // beyond ASCII is handed to sz as a link with those bytes (through the
    // shell's glob, as an argument could not carry them).
    const QByteArray wireName = vk::toLocal8(fi.fileName());
    // Any byte at or above 0x80 means the name cannot pass as a plain argument and goes through
    // the link instead.
    bool ascii = true;
    for (const char c : wireName)
        ascii = ascii && static_cast<quint8>(c) < 0x80;
    // Removes a link left by an earlier send before a new one may be made.
    dropTxStage();
    if (ascii) {
        m_transfer.reset(new cTransfer(m_loop, sz, {QStringLiteral("-b"), QStringLiteral("-q"), fi.fileName()}, fi.absolutePath()));
    } else {
        // Prefers a folder beside the file-system root and falls back to the system temporary
        // folder.
        m_txStage.reset(new QTemporaryDir(QFileInfo(m_fs.root()).absolutePath() + QStringLiteral("/.veska-tx-XXXXXX")));
        if (!m_txStage->isValid())
            m_txStage.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/veska-tx-XXXXXX")));
        const QByteArray link = QFile::encodeName(m_txStage->path()) + '/' + wireName;
        if (!m_txStage->isValid() || ::symlink(QFile::encodeName(fi.absoluteFilePath()).constData(), link.constData()) != 0) {
            dropTxStage();
            finishCommand("Can't send file\r\n");
            return;
        }
        m_txLink = link;
        // The shell runs sz as $0 in the staging folder, where the glob expands to the single
        // link.
        m_transfer.reset(new cTransfer(m_loop, QStringLiteral("/bin/sh"),
                                       {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -b -q -- *"), sz}, m_txStage->path()));
    }
    if (fault("zdrop") || fault("zflip"))
        m_transfer->setFault(fault("zdrop") ? cTransfer::eFault::Drop : cTransfer::eFault::Flip, m_opt.zfaultOffset, false);
    m_transfer->onOutput = [this](const QByteArray &b) { sendRaw(b); };
    m_transfer->onFinished = [this](bool ok) { transferFinished(ok); };
    QString err;
    if (!m_transfer->start(&err)) {
        m_transfer.reset();
        std::fprintf(stderr, "veska_devsim: %s\n", qPrintable(err));
        finishCommand("Can't send file\r\n");
        return;
    }
    // A send leaves no receive marker; transferFinished uses this to give no O-drain window after
    // a send.
    m_drainUntil = Clock::time_point();
    m_holding = false;
    m_held.clear();
    m_sendTail.clear();
    setState(eState::Transfer);
    watchTransfer();
}

// Feeds the sender's bytes to an in-process ZMODEM receiver; a file header hands the session over
// to rz, while session end or abort returns to the CLI.
void cSimTracker::startAutoReceive(const QByteArray &initial)
{
    // The ZRQINIT is answered here. A remote command is the application's to
    // answer (WHO_IS_THERE is 0: not the boot loader); a file goes to rz with
    // everything the sender said, rz's own ZRINIT answers dropped as already given.
    m_appZ.reset(new zm::cReceiver);
    m_autoBytes = initial;
    m_autoLast = Clock::now();
    m_appZ->onSend = [this](const QByteArray &b) { sendRaw(b); };
    m_appZ->onCommand = [](const QByteArray &c) { return c.trimmed().toUpper() == "WHO_IS_THERE" ? 0u : 0xFFFFFFFFu; };
    m_appZ->onHeader = [this](int type) {
        if (type != zm::ZFILE && type != zm::ZSINIT)
            return true;
        // Deferred to the loop, so the receiver is not destroyed while its own callback is still
        // running; the guard skips the switch if the session ended meanwhile.
        m_loop.addTimer(0, [this] {
            if (m_state != eState::Transfer || !m_appZ)
                return;
            m_appZ.reset();
            const QByteArray all = m_autoBytes;
            m_autoBytes.clear();
            startReceive(uploadDir(), all, true);
        });
        // Returns false once rz is to take over.
        return false;
    };
    m_appZ->onSessionEnd = [this] { m_loop.addTimer(0, [this] { endAutoSession(true); }); };
    m_appZ->onAbort = [this] { m_loop.addTimer(0, [this] { endAutoSession(false); }); };
    m_drainUntil = Clock::time_point();
    setState(eState::Transfer);
    m_appZ->feed(initial);
    watchTransfer();
}

// The guard makes a second call, or one after rz took over, do nothing.
void cSimTracker::endAutoSession(bool sessionEnded)
{
    if (m_state != eState::Transfer || !m_appZ)
        return;
    m_appZ.reset();
    m_autoBytes.clear();
    m_loop.cancelTimer(m_watchdogTimer);
    // The sender's closing "OO" follows a finished session.
    m_drainUntil = sessionEnded ? Clock::now() + std::chrono::milliseconds(std::max<long long>(50, vk::scaledMs(200)))
                                : Clock::time_point();
    m_drainOs = 2;
    setState(eState::Cli);
    m_line.clear();
    send("\r\nCLI>");
}

// Runs rz in a staging folder and moves its files into deviceDir on finish; initial carries bytes
// already received from the sender, and dropRzInit hides rz's greetings the sender has already
// been answered with.
void cSimTracker::startReceive(const QString &deviceDir, const QByteArray &initial, bool dropRzInit)
{
    QString host;
    const QString rz = findTool({QStringLiteral("rz"), QStringLiteral("lrz")});
    if (!m_fs.resolve(deviceDir, &host) || !QFileInfo(host).isDir() || rz.isEmpty()) {
        if (rz.isEmpty())
            std::fprintf(stderr, "veska_devsim: lrzsz's rz is not installed; cannot receive files\n");
        finishCommand("Can't receive file\r\n");
        return;
    }
    // rz writes into a staging folder beside the file system: the names it
    // receives are Windows-1251 bytes and are stored under the same mapping
    // every CLI command uses (storeReceived). rz stays in its restricted mode
    // (no absolute names, no ".."); -y lets an upload replace a file.
    const QString parent = QFileInfo(m_fs.root()).absolutePath();
    m_rxStage.reset(new QTemporaryDir(parent + QStringLiteral("/.veska-rx-XXXXXX")));
    if (!m_rxStage->isValid())
        m_rxStage.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/veska-rx-XXXXXX")));
    if (!m_rxStage->isValid()) {
        m_rxStage.reset();
        finishCommand("Can't receive file\r\n");
        return;
    }
    // Remembered for storeReceived, which runs only when the transfer finishes.
    m_rxTarget = deviceDir;
    m_transfer.reset(new cTransfer(m_loop, rz, {QStringLiteral("-b"), QStringLiteral("-y"), QStringLiteral("-q")}, m_rxStage->path()));
    if (fault("zdrop") || fault("zflip"))
        m_transfer->setFault(fault("zdrop") ? cTransfer::eFault::Drop : cTransfer::eFault::Flip, m_opt.zfaultOffset, true);
    m_dropRzInit = dropRzInit;
    m_rzHead.clear();
    m_transfer->onOutput = [this](const QByteArray &b) {
        if (!m_dropRzInit) {
            sendRaw(b);
            return;
        }
        // rz greets with ZRINIT (once more for each ZRQINIT it is replayed);
        // the sender has had ours. Pass everything from its first other word.
        static const QByteArray zrinit("**\x18" "B01");
        // The length of one of rz's ZRINIT headers as dropped here, so a whole header is removed
        // at a time.
        constexpr int kHexHeader = 21;
        m_rzHead += b;
        while (m_rzHead.startsWith(zrinit) && m_rzHead.size() >= kHexHeader)
            m_rzHead.remove(0, kHexHeader);
        // Holds back a short start that could still become a ZRINIT; for example a first chunk of
        // five bytes "**", ZDLE, "B0" waits for more.
        if (m_rzHead.isEmpty() || (m_rzHead.size() < kHexHeader && zrinit.startsWith(m_rzHead.left(zrinit.size()))))
            return;
        m_dropRzInit = false;
        sendRaw(m_rzHead);
        m_rzHead.clear();
    };
    m_transfer->onFinished = [this](bool ok) { transferFinished(ok); };
    m_transfer->onDrained = [this] { updateMasterEvents(); };
    QString err;
    if (!m_transfer->start(&err)) {
        m_transfer.reset();
        std::fprintf(stderr, "veska_devsim: %s\n", qPrintable(err));
        finishCommand("Can't receive file\r\n");
        return;
    }
    setState(eState::Transfer);
    // Time point max marks a receive; transferFinished tests this exact value to tell a receive
    // from a send.
    m_drainUntil = Clock::time_point::max();     // set for real when rz ends
    m_transfer->toChild(initial);
    watchTransfer();
}

// Re-arms itself every 250 ms while a transfer runs; the limit is at least 2000 ms, else the
// scaled 20000 ms.
void cSimTracker::watchTransfer()
{
    // lrzsz's own time-outs are long and unscaled; a peer that went away
    // must not keep the device out of its CLI for minutes.
    m_loop.cancelTimer(m_watchdogTimer);
    const long long limit = std::max<long long>(2000, vk::scaledMs(20000));
    if (m_appZ && m_state == eState::Transfer) {
        // The in-process receiver is timed from m_autoLast, not from any child's idle time.
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_autoLast).count() > limit) {
            endAutoSession(false);
            return;
        }
        m_watchdogTimer = m_loop.addTimer(250, [this] { m_watchdogTimer = 0; watchTransfer(); });
        return;
    }
    if (!m_transfer || m_state != eState::Transfer)
        return;
    if (m_transfer->idleMs() > limit) {
        std::fprintf(stderr, "veska_devsim: %s: transfer idle for %lld ms, aborted\n", qPrintable(m_id), limit);
        // Only aborts here; leaving the transfer state is left to the finish path.
        m_transfer->abort();
        return;
    }
    m_watchdogTimer = m_loop.addTimer(250, [this] { m_watchdogTimer = 0; watchTransfer(); });
}

// Stores received files, removes the send link and returns to the CLI; if the state already
// changed, only the clean-up is done.
void cSimTracker::transferFinished(bool ok)
{
    Q_UNUSED(ok)
    // Delete the finished transfer outside its own call chain; kept in a
    // member meanwhile, so that it dies with the tracker if the loop ends first.
    m_loop.cancelTimer(m_watchdogTimer);
    m_finishedTransfer = std::move(m_transfer);
    m_loop.addTimer(0, [this] { m_finishedTransfer.reset(); });
    storeReceived();
    dropTxStage();
    if (m_state != eState::Transfer)
        return;
    // Only after a receive does the sender's closing "OO" follow, so only then is a drain window
    // of at least 50 ms opened.
    const bool received = m_drainUntil == Clock::time_point::max();
    m_drainUntil = received ? Clock::now() + std::chrono::milliseconds(std::max<long long>(50, vk::scaledMs(200)))
                            : Clock::time_point();
    m_drainOs = 2;
    setState(eState::Cli);
    m_line.clear();
    send("\r\nCLI>");
    // Output held back during the transfer goes out after the prompt.
    releaseHeld();
}

namespace {
// Moves a file by raw name bytes; across file systems it copies into a ".part" name then renames,
// so the target never holds a partial file.
bool moveRaw(const QByteArray &from, const QByteArray &to)
{
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // The staging folder sits on another file system: copy, then drop it.
    const int src = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (src < 0)
        return false;
    const QByteArray tmp = to + ".part";
    const int dst = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = dst >= 0;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(src, buf, sizeof(buf));
        if (n == 0)
            break;
        // A short write counts as failure; read errors end the loop with ok false as well.
        ok = n > 0 && ::write(dst, buf, static_cast<size_t>(n)) == n;
    }
    ::close(src);
    if (dst >= 0)
        ok = ::close(dst) == 0 && ok;
    ok = ok && ::rename(tmp.constData(), to.constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    else
        ::unlink(from.constData());
    return ok;
}

// Walks a folder by raw name bytes: the names rz wrote need not be valid in
// the host's encoding, and a QString round trip would mangle them.
void collect(const QByteArray &dir, const QByteArray &rel, QList<QByteArray> *files)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = dir + '/' + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is neither entered nor collected.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collect(path, rel + name + '/', files);
        else if (S_ISREG(st.st_mode))
            files->append(rel + name);
    }
    ::closedir(d);
}
} // namespace

void cSimTracker::dropTxStage()
{
    // The link's name need not be valid in the file-name encoding: remove it
    // by its bytes before the folder goes.
    if (!m_txLink.isEmpty())
        ::unlink(m_txLink.constData());
    m_txLink.clear();
    m_txStage.reset();
}

// Moves every regular file rz wrote into m_rxTarget, keeping subfolders; a file that cannot be
// placed is reported and dropped.
void cSimTracker::storeReceived()
{
    // Nothing to store after a send or a second call, since the stage is reset at the end.
    if (!m_rxStage)
        return;
    const QByteArray stage = QFile::encodeName(m_rxStage->path());
    QList<QByteArray> files;
    collect(stage, QByteArray(), &files);
    for (const QByteArray &rel : files) {
        // Device names are Windows-1251, as every command takes them.
        const QString devicePath = m_rxTarget + QLatin1Char('/') + vk::fromLocal8(rel);
        QString host;
        // Parent folders are created as needed; a directory of the same name blocks the file,
        // which is then dropped.
        const bool ok = m_fs.resolve(devicePath, &host) && QDir().mkpath(QFileInfo(host).absolutePath()) &&
                        !QFileInfo(host).isDir() && moveRaw(stage + '/' + rel, QFile::encodeName(host));
        if (!ok) {
            std::fprintf(stderr, "veska_devsim: %s: cannot store the received file %s\n", qPrintable(m_id),
                         qPrintable(devicePath));
            ::unlink((stage + '/' + rel).constData());     // a name Qt could not spell, so not remove
        }
    }
    m_rxStage.reset();      // removes whatever could not be stored
}
