#include "dialect.h"

#include "host.h"

namespace gb {

namespace {

struct sForm
{
    const char *name;
    const char *prefix;   // text before the argument
    const char *suffix;   // text after it
};

const sForm kForms[FamilyCount][2] = {
    {{"del", "del ", "\r"}, {"FS__FILE_REMOVE", "FS__FILE_REMOVE ", " \r"}},
    {{"mk", "mk ", "\r"}, {"FS__DIR_CREATE", "FS__DIR_CREATE ", " \r"}},
    {{"rm", "rm ", "\r"}, {"FS__DIR_REMOVE", "FS__DIR_REMOVE ", " \r"}},
    {{"dir", "dir ", " f\r"}, {"FS__DIR_LIST", "FS__DIR_LIST ", " f\r"}},
    {{"fs__file_get", "fs__file_get ", "\r"}, {"getfile", "getfile ", "\r"}},
    {{"FS__FILE_PUT", "FS__FILE_PUT ", "\r"}, {"putfile", "putfile ", "\r"}},
};

} // namespace

std::string quoteArgument(const std::string &arg)
{
    // The device splits its command line at blanks except inside double
    // quotes: a path with blanks must travel quoted, any other as it is.
    // A caller may quote it already (the file manager does for a get).
    const bool quoted = arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
    if (quoted || (arg.find(' ') == std::string::npos && arg.find('\t') == std::string::npos))
        return arg;
    return '"' + arg + '"';
}

std::string sDialect::command(eFamily f, int attempt, const char *arg) const
{
    const sForm &form = kForms[f][firstForm(f, attempt) ? 0 : 1];
    return std::string(form.prefix) + quoteArgument(arg ? arg : "") + form.suffix;
}

const char *sDialect::formName(eFamily f, bool first)
{
    return kForms[f][first ? 0 : 1].name;
}

bool sDialect::load(vk_ctx_t ctx)
{
    const _vk_ctxdata_t *d = g_host.ctxdata;
    return d && d->get && (d->get(ctx, 0, flag, sizeof(flag)) & 0xFF) != 0;
}

bool sDialect::store(vk_ctx_t ctx) const
{
    const _vk_ctxdata_t *d = g_host.ctxdata;
    return d && d->set && (d->set(ctx, 0, flag, sizeof(flag)) & 0xFF) != 0;
}

} // namespace gb
