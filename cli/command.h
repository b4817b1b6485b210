#pragma once
// Sub-commands of veska_cli register themselves with VESKA_CLI_COMMAND in
// their own cmd_<name>.cpp file; main() dispatches on the first argument.
#include <QStringList>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vkcli {

struct sCommand
{
    const char *name;
    const char *usage;     // "ls PORT PATH"
    const char *summary;   // one line
    // args: the arguments after the command name. Returns the exit status.
    std::function<int(const QStringList &args)> run;
};

std::map<std::string, sCommand> &registry();

// The long help of a sub-command (help.cpp).
struct sHelpOption
{
    const char *flag;   // "--timeout MS"
    const char *text;
};
struct sHelp
{
    const char *name;
    const char *description;
    std::vector<sHelpOption> options;
    const char *example;
    const char *exitCodes;
    const char *device;   // whether it restarts the tracker
    QString (*more)() = nullptr;   // a paragraph made at run time (folders)
};
const sHelp *findHelp(const std::string &name);
// Usage, summary and long help of c.
void printHelp(FILE *out, const sCommand &c);
// True when args ask for help (--help or -h before a "--").
bool wantsHelp(const QStringList &args);

struct sRegistrar
{
    explicit sRegistrar(const sCommand &c) { registry()[c.name] = c; }
};

// Exit statuses: 0 success, 1 the work failed, 2 the command line was wrong.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints "veska_cli: <message>" on standard error and returns 1 (for `return fail(...)`).
int fail(const QString &message);
// Prints "veska_cli: <message>" and returns kExitUsage: every usage error of
// every sub-command ends with the same status.
int usageError(const QString &message);

} // namespace vkcli

#define VESKA_CLI_COMMAND(ident, ...) \
    static vkcli::sRegistrar vkcli_reg_##ident(vkcli::sCommand{__VA_ARGS__})

#include "portio/portio.h"
namespace vkcli {
// Finds a device by id, name or tty path; prints the error and returns false
// when there is none.
bool resolvePort(const QString &what, port::sIODevice *out);
}
