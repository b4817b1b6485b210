// The device log as the parser sees it: arbitrary bytes cut into lines at
// "\n" (as the reader hands them out), each through the keyword filter and
// the telemetry extractors, every emission through the JSON sink. Checks: no
// crash or sanitizer report, every JSON text the sink makes is one valid object.
#include "logmonitor/parserjson.h"
#include "logmonitor/textlogparser.h"
#include "vkbase/text1251.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Filters as users type them; the first byte picks one. Arbitrary regular
// expressions are the user's own business, not outside input.
const char *const kFilters[] = {"*", "nav", "gsm, can[0]", "ERROR,WARN", "fuel[1]"};

void checkJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        std::fprintf(stderr, "invalid JSON from the sink: %s\n", json.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static cTextLogParser *parser = [] {
        auto *p = new cTextLogParser(nullptr);
        new cParserJsonSink(p, checkJson);
        return p;
    }();
    parser->setFilter(QString::fromLatin1(kFilters[data[0] % (sizeof kFilters / sizeof *kFilters)]));
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    int start = 0;
    while (start < bytes.size()) {
        int nl = bytes.indexOf('\n', start);
        if (nl < 0)
            nl = bytes.size();
        parser->parseLine(vk::fromLocal8(bytes.constData() + start, nl - start));
        start = nl + 1;
    }
    return 0;
}
