/*
 * Reads, writes and compares the entries of a values.lua table. parseValues turns the table
 * reader's entries into sParam values, decoding names and texts from the local 8-bit form.
 * displayText and valueFromText convert between a value and what a user types, and luaLiteral
 * between a value and Lua source. applyValues edits the original text entry by entry with regular
 * expressions. It then parses the result and falls back to writeValues unless every wanted entry
 * reads back equal. diffParams lists differences for display through displayText.
 */
#include "paramvalues.h"

#include "devcheck/valuestable.h"
#include "vkbase/text1251.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextCodec>

#include <cmath>
#include <cstdlib>

namespace vkparams {

namespace {

// Translations are looked up under the "vkparams" context.
QString tr(const char *text) { return QCoreApplication::translate("vkparams", text); }

// The kind of a Lua number: whole numbers a double holds exactly are integers.
sParam numberParam(const QString &name, double d)
{
    sParam p;
    p.name = name;
    // 2^53 is the bound up to which every whole number is exact in a double. For example, 7001.0
    // becomes Integer 7001, while 2.5 or 1e300 stays Real, and an infinity or NaN stays Real
    // through the isfinite test.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 9007199254740992.0) {
        p.kind = eKind::Integer;
        p.value = qlonglong(d);
    } else {
        p.kind = eKind::Real;
        p.value = d;
    }
    return p;
}

} // namespace

// Values are compared as the type their kind names, so a qlonglong 8080 equals an int 8080 held in
// the QVariant. Entries of different kinds never compare equal, even 1 and 1.0.
bool sParam::operator==(const sParam &o) const
{
    if (name != o.name || kind != o.kind)
        return false;
    switch (kind) {
    case eKind::Integer: return value.toLongLong() == o.value.toLongLong();
    case eKind::Real: return value.toDouble() == o.value.toDouble();
    case eKind::Bool: return value.toBool() == o.value.toBool();
    case eKind::Text: return value.toString() == o.value.toString();
    }
    return false;
}

bool parseValues(const QByteArray &text, ParamList *out, QString *error)
{
    // Cleared first, so on failure the caller is left with an empty list.
    out->clear();
    QList<DeviceTesting::sValuesEntry> entries;
    if (!DeviceTesting::readValuesTable(text, &entries, error))
        return false;
    for (const DeviceTesting::sValuesEntry &e : entries) {
        const QString name = vk::fromLocal8(e.name);
        sParam p;
        p.name = name;
        switch (e.type) {
        case DeviceTesting::sValuesEntry::Number: p = numberParam(name, e.number); break;
        case DeviceTesting::sValuesEntry::Boolean: p.kind = eKind::Bool; p.value = e.boolean; break;
        case DeviceTesting::sValuesEntry::Text: p.kind = eKind::Text; p.value = vk::fromLocal8(e.text); break;
        }
        // The device reads the table in order: a name given twice keeps its
        // first place and its last value.
        bool replaced = false;
        // Each entry scans the list built so far, so n entries cost up to n² name comparisons.
        for (sParam &old : *out)
            if (old.name == name) {
                old = p;
                replaced = true;
            }
        if (!replaced)
            out->append(p);
    }
    return true;
}

QString displayText(const sParam &p)
{
    switch (p.kind) {
    case eKind::Integer: return QString::number(p.value.toLongLong());
    // 15 significant digits keep the shown text short: 0.1 shows as 0.1 rather than
    // 0.10000000000000001.
    case eKind::Real: return QString::number(p.value.toDouble(), 'g', 15);
    case eKind::Bool: return p.value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case eKind::Text: return p.value.toString();
    }
    return QString();
}

QByteArray luaLiteral(const sParam &p)
{
    switch (p.kind) {
    case eKind::Integer: return QByteArray::number(p.value.toLongLong());
    case eKind::Real: {
        // Lua has no literal for these; "inf" or "nan" would read back as nil.
        const double d = p.value.toDouble();
        if (std::isnan(d))
            return "(0/0)";
        if (std::isinf(d))
            return d > 0 ? "(1/0)" : "(-1/0)";
        // 17 significant digits give back the same double when read again, unlike the 15 used for
        // display.
        return QByteArray::number(d, 'g', 17);
    }
    case eKind::Bool: return p.value.toBool() ? QByteArray("true") : QByteArray("false");
    case eKind::Text: break;
    }
    // Escaping runs on the local 8-bit bytes, so characters above 127 pass through unchanged as
    // single bytes.
    const QByteArray raw = vk::toLocal8(p.value.toString());
    QByteArray out = "'";
    for (const char c : raw) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Bytes below 32 other than the named ones get a decimal escape; bytes from 32 up are
            // copied as they are.
            if (static_cast<unsigned char>(c) < 32)
                // Three digits always: a digit after the escape must not join it.
                out += '\\' + QByteArray::number(static_cast<unsigned char>(c)).rightJustified(3, '0');
            else
                out += c;
        }
    }
    out += '\'';
    return out;
}

bool valueFromText(eKind kind, const QString &textIn, QVariant *value, QString *error)
{
    // Numbers and booleans are read from the trimmed text, but a Text value keeps textIn with its
    // blanks.
    const QString text = textIn.trimmed();
    bool ok = false;
    switch (kind) {
    case eKind::Integer: {
        const qlonglong v = text.toLongLong(&ok);
        // The same 2^53 bound as numberParam, so an accepted integer still reads back as Integer
        // once written.
        if (!ok || std::llabs(v) > 9007199254740992LL) {
            *error = tr("'%1' is not a whole number").arg(textIn);
            return false;
        }
        *value = v;
        return true;
    }
    case eKind::Real: {
        const double v = text.toDouble(&ok);
        // Typed infinities and NaN are refused as numbers.
        if (!ok || !std::isfinite(v)) {
            *error = tr("'%1' is not a number").arg(textIn);
            return false;
        }
        *value = v;
        return true;
    }
    case eKind::Bool: {
        const QString t = text.toLower();
        // Compared after toLower, so "YES" and "On" are both true.
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes") || t == QLatin1String("on"))
            *value = true;
        else if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no") || t == QLatin1String("off"))
            *value = false;
        else {
            *error = tr("'%1' is neither true nor false").arg(textIn);
            return false;
        }
        return true;
    }
    case eKind::Text: {
        // The device keeps texts in Windows-1251: refuse what it cannot hold.
        static QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
        if (codec && !codec->canEncode(textIn)) {
            *error = tr("'%1' holds characters a tracker cannot store").arg(textIn);
            return false;
        }
        *value = textIn;
        return true;
    }
    }
    return false;
}

const sParam *findParam(const ParamList &list, const QString &name)
{
    // Returns the first match; the pointer stays valid only while the list is not changed.
    for (const sParam &p : list)
        if (p.name == name)
            return &p;
    return nullptr;
}

QByteArray writeValues(const ParamList &params)
{
    QByteArray out = "values =\n{\n";
    for (const sParam &p : params)
        out += "  { '" + luaLiteral(sParam{p.name, eKind::Text, p.name}).mid(1).chopped(1) + "', " + luaLiteral(p) + " },\n";
    out += "}\n";
    return out;
}

QByteArray applyValues(const QByteArray &original, const ParamList &wanted)
{
    ParamList current;
    QString err;
    // An original that does not parse cannot be edited in place, so the table is written fresh.
    if (!parseValues(original, &current, &err))
        return writeValues(wanted);
    // Work on the bytes as Latin-1 so every byte maps to one character.
    QString text = QString::fromLatin1(original);
    // One value literal: a single- or double-quoted string with backslash escapes, or a run of
    // characters up to a comma, brace or blank, such as 7001, true or (1/0).
    static const QString literal = QStringLiteral("'(?:[^'\\\\\\n]|\\\\.)*'|\"(?:[^\"\\\\\\n]|\\\\.)*\"|[^,}\\s]+");
    bool edited = true;
    for (const sParam &p : wanted) {
        const sParam *old = findParam(current, p.name);
        // Unchanged entries are left alone, so an original that already holds wanted comes back
        // byte for byte.
        if (old && *old == p)
            continue;
        const QString lit = QString::fromLatin1(luaLiteral(p));
        if (old) {
            // The name is matched in its encoded byte form, because the text is a Latin-1 view of
            // the bytes.
            const QString quotedName = QRegularExpression::escape(QString::fromLatin1(vk::toLocal8(p.name)));
            // Group 1 is the brace, the name quoted with the same mark on both sides
            // (backreference 2) and the comma; group 3 is the old value; group 4 is the close. In
            // "{'server_port',7001}", only 7001 is replaced.
            QRegularExpression rx(QStringLiteral("(\\{\\s*(['\"])%1\\2\\s*,\\s*)(%2)(\\s*,?\\s*\\})").arg(quotedName, literal));
            // When the parser sees the entry but this pattern does not, in-place editing is given
            // up for a fresh table.
            if (!rx.match(text).hasMatch()) {
                edited = false;
                break;
            }
            // Every occurrence: the device reads the last one, so all must agree.
            QString edited;
            int from = 0;
            for (auto it = rx.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                // Copies the text up to the old value and then the new literal; from moves past
                // the old value.
                edited += text.midRef(from, m.capturedStart(3) - from) + lit;
                from = m.capturedEnd(3);
            }
            text = edited + text.midRef(from);
        } else {
            // Each new entry is inserted right after the first "values = {", so of two added
            // entries the second ends up above the first.
            static const QRegularExpression table(QStringLiteral("values\\s*=\\s*\\{"));
            const auto m = table.match(text);
            if (!m.hasMatch()) {
                edited = false;
                break;
            }
            text.insert(m.capturedEnd(), QStringLiteral("\n  { '%1', %2 },")
                                             .arg(QString::fromLatin1(luaLiteral(sParam{p.name, eKind::Text, p.name}).mid(1).chopped(1)), lit));
        }
    }
    // The edited text is used only if it parses and each wanted entry reads back equal; entries in
    // the text but not in wanted are not checked.
    if (edited) {
        const QByteArray out = text.toLatin1();
        ParamList check;
        if (parseValues(out, &check, &err)) {
            bool same = true;
            for (const sParam &p : wanted) {
                const sParam *got = findParam(check, p.name);
                if (!got || *got != p) {
                    same = false;
                    break;
                }
            }
            if (same)
                return out;
        }
    }
    return writeValues(wanted);
}

// Entries are matched by name; an entry equal on both sides yields nothing.
QList<sDiff> diffParams(const ParamList &left, const ParamList &right)
{
    QList<sDiff> out;
    for (const sParam &l : left) {
        const sParam *r = findParam(right, l.name);
        if (r && *r == l)
            continue;
        sDiff d;
        d.name = l.name;
        d.inLeft = true;
        d.left = displayText(l);
        if (r) {
            d.inRight = true;
            d.right = displayText(*r);
        }
        out.append(d);
    }
    for (const sParam &r : right) {
        if (findParam(left, r.name))
            continue;
        sDiff d;
        d.name = r.name;
        d.inRight = true;
        d.right = displayText(r);
        out.append(d);
    }
    return out;
}

} // namespace vkparams
