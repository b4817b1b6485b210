#pragma once
// Sub-commands of veska_cli register themselves with VESKA_CLI_COMMAND in
// their own cmd_<name>.cpp file; main() dispatches on the first argument.
#include <QStringList>
#include <functional>
#include <map>
#include <string>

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
