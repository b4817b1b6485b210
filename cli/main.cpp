// veska_cli: everything the pages do, without a window.
#include "command.h"

#include "logeng/logengine.h"
#include "plughost/plughost.h"
#include "portio/portscaner.h"
#include "vkbase/paths.h"
#include "vkbase/version.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace vkcli {

// A function-local static, created on its first call, so the map exists whenever it is first used,
// even during the initialisation of other globals. std::map keeps its keys sorted, so usage()
// lists the commands alphabetically.
std::map<std::string, sCommand> &registry()
{
    static std::map<std::string, sCommand> r;
    return r;
}

// Returns 1, so a command can end with `return fail(...)` and exit with the status for failed
// work.
int fail(const QString &message)
{
    fprintf(stderr, "veska_cli: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Prints the same way as fail but returns kExitUsage.
int usageError(const QString &message)
{
    fail(message);
    return kExitUsage;
}

// Prints the error on failure, so a caller only has to return. A name containing a slash is taken
// as a path and gets the bare error. Any other name also points the user at the port listing.
bool resolvePort(const QString &what, port::sIODevice *out)
{
    if (port::findDevice(what, out))
        return true;
    // A name that is no path: point at the listing of what there is.
    if (what.contains(QLatin1Char('/')))
        fail(port::lastError());
    else
        fail(QStringLiteral("%1 (see 'veska_cli ports')").arg(port::lastError()));
    return false;
}

} // namespace vkcli

namespace {

const char kPortsUsage[] = "ports [--json] [--tracker] [TTY...]";

// Options count only until "--". After it, every argument is taken as a tty path, even one that
// starts with '-'. Before it, an unknown dash argument is a usage error.
int cmdPorts(const QStringList &args)
{
    bool json = false;
    bool tracker = false;
    bool optionsDone = false;
    QStringList paths;
    for (const QString &a : args) {
        if (!optionsDone && a == QLatin1String("--json"))
            json = true;
        else if (!optionsDone && a == QLatin1String("--tracker"))
            tracker = true;
        else if (!optionsDone && a == QLatin1String("--"))
            optionsDone = true;
        else if (!optionsDone && a.startsWith(QLatin1Char('-')))
            return vkcli::usageError(QStringLiteral("unknown option '%1' (usage: %2)").arg(a, QLatin1String(kPortsUsage)));
        else
            paths << a;
    }
    // Every path must be a serial port before anything is listed: a listing
    // that quietly leaves one out would read as "not plugged in".
    if (tracker && paths.isEmpty())
        return vkcli::usageError(QStringLiteral("--tracker needs the tty of the tracker (usage: %1)").arg(QLatin1String(kPortsUsage)));
    // Every tty is added or remembered before anything is listed. The first one that fails ends
    // the command with status 1 and prints no listing.
    for (const QString &path : paths) {
        QString error;
        // --tracker remembers the mark, as "Add port..." in the window does.
        const bool ok = tracker ? port::rememberPort(path, true, &error) : port::addManualPort(path, &error);
        if (!ok)
            return vkcli::fail(error);
    }
    // Enumerated only after the ttys were added, so the ttys given on the command line appear in
    // this listing.
    const QList<port::sIODevice> devices = port::enumerate();
    if (json) {
        QJsonArray arr;
        for (const auto &d : devices) {
            QJsonArray items;
            for (const auto &it : d.devices)
                items << QJsonObject{{"name", it.name}, {"path", it.id}, {"gpio", QJsonArray::fromStringList(it.gpio)}};
            arr << QJsonObject{{"id", d.id}, {"name", d.name}, {"type", d.type}, {"items", items}};
        }
        // Compact output puts the whole array on one line, which suits scripts that read one line.
        printf("%s\n", QJsonDocument(arr).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    for (const auto &d : devices) {
        QStringList items;
        for (const auto &it : d.devices)
            items << QStringLiteral("%1=%2 [%3]").arg(it.name, it.id, it.gpio.join(QLatin1Char(',')));
        // One line per device with tab-separated columns: id, name, type, items. The items are
        // joined by spaces, each written as name=id [gpio,...].
        printf("%s\t%s\t%s\t%s\n", d.id.toLocal8Bit().constData(), d.name.toLocal8Bit().constData(),
               d.type.toLocal8Bit().constData(), items.join(QLatin1Char(' ')).toLocal8Bit().constData());
    }
    return 0;
}

VESKA_CLI_COMMAND(ports, "ports", kPortsUsage, "list devices (real ports, simulated trackers, given ttys); --tracker remembers the ttys as trackers",
                  cmdPorts);

// Looks the name up in the registry, not the help table. A registered command without a table
// entry therefore still prints its usage and summary, and any other name is a usage error.
int cmdHelp(const QStringList &args)
{
    if (args.size() != 1)
        return vkcli::usageError(QStringLiteral("usage: help COMMAND (the commands: veska_cli --help)"));
    const auto it = vkcli::registry().find(args.first().toStdString());
    if (it == vkcli::registry().end())
        return vkcli::usageError(QStringLiteral("unknown command '%1' (the commands: veska_cli --help)").arg(args.first()));
    vkcli::printHelp(stdout, it->second);
    return 0;
}

VESKA_CLI_COMMAND(help, "help", "help COMMAND", "show the help of a command (the same as COMMAND --help)", cmdHelp);

// --help goes to standard output (it is what was asked for); a usage error's
// reminder to standard error. Each command is its own paragraph for the man
// page that help2man makes from this text.
void usage(FILE *out)
{
    // The names of the commands come from the registry, so a newly registered command shows up
    // here without changes to this function.
    fprintf(out, "usage: veska_cli [--version] COMMAND [ARGS]\n"
                 "       veska_cli COMMAND --help     the options, an example and the exit status of COMMAND\n"
                 "\ncommands:\n");
    for (const auto &kv : vkcli::registry())
        fprintf(out, "  %s\n         %s\n", kv.second.usage, kv.second.summary);
    // The two paths are computed at run time, so they show this machine's folders.
    fprintf(out, "\nfiles:\n  %-40s %s\n  %-40s %s\n", "device logs (log)", vk::deviceLogDir().toLocal8Bit().constData(),
            "program tree", vk::rootDir().toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application object exists, because these names choose where the settings
    // (such as Records/url) are stored.
    QCoreApplication::setOrganizationName(QString::fromLatin1(vk::kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(vk::kApplication));
    // No window is ever shown: a core application serves the workers and their queued signals.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Without arguments, the overview goes to standard error and the exit status is 2. An explicit
    // --help or -h writes it to standard output and exits with 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        usage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        printf("veska_cli %d.%d.%d.%d (%s)\n", vk::kVersionMajor, vk::kVersionMinor, vk::kVersionPatch,
               vk::kVersionBuild, vk::kBuildDate);
        return 0;
    }
    // takeFirst removes the command name, so the command's run receives only its own arguments.
    const std::string name = args.takeFirst().toStdString();
    auto it = vkcli::registry().find(name);
    if (it == vkcli::registry().end()) {
        vkcli::fail(QStringLiteral("unknown command '%1'").arg(QString::fromStdString(name)));
        usage(stderr);
        return 2;
    }
    // A --help or -h anywhere before "--" prints the command's help instead of running it.
    if (vkcli::wantsHelp(args)) {
        vkcli::printHelp(stdout, it->second);
        return 0;
    }
    // The port scanner, plug-in manager and log engine are released only after a command has run.
    // The help, version and unknown-command paths return before this point.
    const int code = it->second.run(args);
    cSingletonT<cPortScaner>::release();
    pm::release();
    logs::release();
    return code;
}
