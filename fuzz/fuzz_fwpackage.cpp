// The firmware package reader fed arbitrary packages, three ways: the bytes
// as they are as a .zip file; and, cut at lines "--- NAME [SIZE]" (the text
// before the first is manifest.json, each piece is the file NAME, padded
// with copies of itself to SIZE bytes when given, so that big boot images
// are cheap to reach), as a package folder and as a .zip made of the same
// files. Checks, beyond no crash, hang or sanitizer report: a refusal says
// why; an accepted package has a boot, an application and a map image, and
// app5 with map5 or neither; every role it holds is the file the manifest
// names, read whole; its boot loader version is the boot image's version
// word, small, and a version of 5 or more only with a whole boot image and
// app5/map5; the plug-in's file list matches; and a manifest naming a file
// by an absolute path or through ".." is never accepted. A file beside the
// package, where such names would lead, is there to be found.
#include "flash/fwpackage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fw package: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QTemporaryDir *g_root = nullptr;
constexpr int kMaxPadded = 300000;

using Files = QMap<QString, QByteArray>;    // name in the package -> contents

// Cuts the input into manifest.json and named files.
Files split(const QByteArray &input)
{
    Files files;
    QString name = QStringLiteral("manifest.json");
    QByteArray body;
    int want = -1;
    const auto flush = [&]() {
        if (want > body.size() && !body.isEmpty()) {
            const QByteArray seed = body;
            while (body.size() < want)
                body += seed;
            body.truncate(want);
        }
        if (!name.isEmpty())
            files[name] = body;
    };
    for (const QByteArray &line : input.split('\n')) {
        if (line.startsWith("--- ")) {
            flush();
            const QList<QByteArray> words = line.mid(4).split(' ');
            name = QString::fromUtf8(words.value(0));
            bool ok = false;
            want = words.size() > 1 ? words.at(1).toInt(&ok) : -1;
            if (!ok || want > kMaxPadded)
                want = -1;
            body.clear();
            continue;
        }
        body += line + '\n';
    }
    flush();
    return files;
}

bool escapes(const QString &name)
{
    return QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."))
           || name.contains(QLatin1Char('\\'));
}

// What the manifest names, when it is a JSON object; empty otherwise.
QMap<int, QString> namedRoles(const QByteArray &manifest)
{
    QMap<int, QString> out;
    const QJsonDocument doc = QJsonDocument::fromJson(manifest);
    if (!doc.isObject())
        return out;
    for (int r = 0; r < cFirmwarePackage::RoleCount; ++r) {
        const QString n = doc.object().value(QLatin1String(cFirmwarePackage::roleKey(cFirmwarePackage::eRole(r)))).toString();
        if (!n.isEmpty())
            out[r] = n;
    }
    return out;
}

// `contents(name)` gives what the package holds under a name, null when the
// harness cannot tell.
template <typename Contents>
void check(const cFirmwarePackage &pkg, bool ok, const QString &error, const QByteArray &manifest, Contents contents,
           const char *how)
{
    if (!ok) {
        if (error.isEmpty())
            fail(how, QStringLiteral("a refusal without a reason"));
        return;
    }
    using P = cFirmwarePackage;
    if (!pkg.has(P::Boot) || !pkg.has(P::App) || !pkg.has(P::Map) || pkg.has(P::App5) != pkg.has(P::Map5))
        fail(how, QStringLiteral("an accepted package without its images"));
    const QMap<int, QString> named = namedRoles(manifest);
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (escapes(it.value()))
            fail(how, QStringLiteral("accepted a file name leaving the package: ") + it.value());
    for (int r = 0; r < P::RoleCount; ++r) {
        const P::eRole role = P::eRole(r);
        if (pkg.has(role) != named.contains(r))
            fail(how, QStringLiteral("role %1 held without being named, or named without being held").arg(P::roleKey(role)));
        if (!pkg.has(role))
            continue;
        if (pkg.data(role).isEmpty())
            fail(how, QStringLiteral("an empty image accepted for ") + QLatin1String(P::roleKey(role)));
        const QByteArray want = contents(named.value(r));
        if (!want.isNull() && want != pkg.data(role))
            fail(how, QStringLiteral("%1 is not the file %2").arg(QLatin1String(P::roleKey(role)), named.value(r)));
    }
    const QByteArray &boot = pkg.data(P::Boot);
    if (boot.size() < 520)
        fail(how, QStringLiteral("a boot image too small for its version word"));
    quint32 word = 0;
    std::memcpy(&word, boot.constData() + 516, 4);    // little-endian hosts only
    if (word != pkg.bootVersion() || word > 255)
        fail(how, QStringLiteral("boot version %1 where the image says %2").arg(pkg.bootVersion()).arg(word));
    if (word >= 5 && (!pkg.has(P::App5) || !pkg.has(P::Map5) || boot.size() <= 0x20000))
        fail(how, QStringLiteral("boot version %1 accepted without app5/map5 or a whole image").arg(word));
    int listed = 0;
    for (const _vk_fw_file_t *f = pkg.fileList(); f; f = f->next, ++listed) {
        if (listed >= P::RoleCount || f->length != uint32_t(pkg.data(P::eRole(listed)).size())
            || std::memcmp(f->data, pkg.data(P::eRole(listed)).constData(), f->length) != 0)
            fail(how, QStringLiteral("the plug-in's file list differs from the package"));
    }
    if (listed < 3)
        fail(how, QStringLiteral("the plug-in's file list lacks images"));
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        fail("cannot write the scratch file", path);
}

} // namespace

// Qt 5.15's JSON parser leaks an object member given twice when its value is
// an array of texts ({"a":["x","y"],"a":["x","y"]}): a fault of Qt's, which
// our readers cannot avoid. Only leaks made inside QJsonDocument::fromJson
// are let pass; Qt has no frame pointers, so they show only in full stacks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QJsonDocument::fromJson\n";
}
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = new QTemporaryDir;
    // Where "../outside.bin" and the like would lead: a good image, never to be taken.
    QByteArray image(520, 'o');
    QDir(g_root->path()).mkpath(QStringLiteral("pkg"));
    writeFile(g_root->path() + QStringLiteral("/outside.bin"), image);
    writeFile(g_root->path() + QStringLiteral("/pkg/outside.bin"), image);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString root = g_root->path();

    // 1. The bytes as a .zip.
    {
        const QString zipPath = root + QStringLiteral("/raw.zip");
        writeFile(zipPath, input);
        cFirmwarePackage pkg;
        QString error;
        const bool ok = pkg.loadZip(zipPath, &error);
        // What the archive holds is not known here: only the structure is checked.
        QByteArray manifest;
        if (ok) {
            int zerr = 0;
            if (zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &zerr)) {
                if (zip_file_t *f = zip_fopen(z, "manifest.json", 0)) {
                    char buf[4096];
                    zip_int64_t got;
                    while ((got = zip_fread(f, buf, sizeof buf)) > 0 && manifest.size() < (1 << 20))
                        manifest.append(buf, int(got));
                    zip_fclose(f);
                }
                zip_discard(z);
            }
        }
        check(pkg, ok, error, manifest, [](const QString &) { return QByteArray(); }, "raw zip:");
    }

    const Files files = split(input);
    const QByteArray manifest = files.value(QStringLiteral("manifest.json"));

    // 2. A package folder.
    {
        const QString dir = root + QStringLiteral("/pkg/p");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        Files written;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The harness writes inside its folder only, and makes no links.
            if (escapes(it.key()) || it.key().isEmpty())
                continue;
            const QString path = QDir::cleanPath(dir + QLatin1Char('/') + it.key());
            if (!path.startsWith(dir + QLatin1Char('/')))
                continue;
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(it.value()) == it.value().size())
                written[path] = it.value();
        }
        // Another name may have landed on manifest.json: what is on disk counts.
        QByteArray onDisk;
        QFile m(dir + QStringLiteral("/manifest.json"));
        if (m.open(QIODevice::ReadOnly))
            onDisk = m.readAll();
        cFirmwarePackage pkg;
        QString error;
        const bool ok = pkg.loadFolder(dir, &error);
        check(pkg, ok, error, onDisk,
              [&](const QString &name) {
                  const QString path = QDir::cleanPath(dir + QLatin1Char('/') + name);
                  return written.contains(path) ? written.value(path) : QByteArray();
              },
              "folder:");
    }

    // 3. The same files as a .zip.
    {
        const QString zipPath = root + QStringLiteral("/made.zip");
        QFile::remove(zipPath);
        int zerr = 0;
        zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
        if (!z)
            fail("cannot make the scratch zip");
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QByteArray n = it.key().toUtf8();
            zip_source_t *src = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
            if (src && zip_file_add(z, n.constData(), src, ZIP_FL_ENC_UTF_8) < 0)
                zip_source_free(src);
        }
        if (zip_close(z) != 0)
            zip_discard(z);
        cFirmwarePackage pkg;
        QString error;
        const bool ok = pkg.loadZip(zipPath, &error);
        check(pkg, ok, error, manifest, [&](const QString &name) { return files.value(name); }, "made zip:");
    }
    return 0;
}
