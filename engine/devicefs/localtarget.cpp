/*
 * Decides where a file copied from the device lands locally, and writes it there without leaving a
 * half-written regular file. localTarget builds the path from the device path's last part.
 * writeLocalFile writes a whole buffer. getLocalFile pulls a file through the plug-in table,
 * either whole through get_file or in pieces through get_file_stream, which calls writePiece with
 * an sSink holding the written count, the size limit and why writing stopped. Regular or new files
 * go through QSaveFile, so the final name changes only on commit; existing non-regular files are
 * written directly.
 */
#include "devicefs/localtarget.h"

#include "plughost/plugin_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace devicefs {

QString localTarget(const QString &localDir, const QString &devicePath, QString *error)
{
    // SectionSkipEmpty takes the last non-empty part, so "/yaffs/logs/" gives "logs", while "/"
    // and "" give nothing and are refused.
    const QString name = devicePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // The drive pattern is anchored, so only a name opening with a letter and ":" is refused, such
    // as "C:evil".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')) || name.contains(drive) || name.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("'%1' does not name a file that can be written into %2").arg(devicePath, localDir);
        return QString();
    }
    return localDir.endsWith(QLatin1Char('/')) ? localDir + name : localDir + QLatin1Char('/') + name;
}

bool writeLocalFile(const QString &path, const QByteArray &data, QString *error)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // When stat fails, as for a file that does not exist yet, the path is handled as a new regular
    // file through QSaveFile below.
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 is a directory").arg(path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a terminal or a device node: renaming over it would
            // replace the node itself, so the bytes go into it as they are.
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                if (error)
                    *error = out.errorString();
                return false;
            }
            if (out.write(data) != data.size()) {
                if (error)
                    *error = out.errorString();
                return false;
            }
            return true;
        }
    }
    QSaveFile out(path);
    // commit renames the finished temporary file over path; a failure before it leaves the
    // existing file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

namespace {

// Where get_file_stream's pieces go.
struct sSink
{
    QFileDevice *out = nullptr;
    qint64 written = 0;
    qint64 maxSize = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    QString why;
};

int writePiece(void *cookie, uint64_t offset, const unsigned char *data, uint32_t count)
{
    auto *s = static_cast<sSink *>(cookie);
    // Pieces must be contiguous: each offset has to equal the bytes already written, or the sink
    // records why and returns 0.
    if (offset != uint64_t(s->written)) {
        s->writeFailed = true;
        s->why = QStringLiteral("the device's pieces came out of order");
        return 0;
    }
    // Comparing against the room left keeps written + count from overflowing; with maxSize 100 and
    // 90 written, a 20-byte piece sets tooLarge.
    if (qint64(count) > s->maxSize - s->written) {
        s->tooLarge = true;
        return 0;
    }
    // A zero-length piece writes nothing but is still accepted.
    if (count && s->out->write(reinterpret_cast<const char *>(data), qint64(count)) != qint64(count)) {
        s->writeFailed = true;
        s->why = s->out->errorString();
        return 0;
    }
    s->written += count;
    return 1;
}

} // namespace

eLocalGet getLocalFile(const _iRes *res, void *handle, const char *id, const char *devicePath, void *ctx,
                       const QString &local, qint64 maxSize, const std::function<bool(int)> &succeeded,
                       QString *error, qint64 *size)
{
    if (!res->get_file_stream) {
        // A plug-in from before streaming: the file comes whole.
        unsigned char *data = nullptr;
        uint32_t got = 0;
        const int r = res->get_file(handle, id, devicePath, &data, &got, ctx);
        // The plug-in's buffer is released with std::free on every return below; fromRawData wraps
        // it without copying, so it stays alive through writeLocalFile.
        std::unique_ptr<unsigned char, void (*)(void *)> hold(data, std::free);
        if (!succeeded(r) || !data)
            return eLocalGet::DeviceFailed;
        // On this path the limit can only be checked once the whole file has arrived.
        if (qint64(got) > maxSize)
            return eLocalGet::TooLarge;
        if (!writeLocalFile(local, QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(got)), error))
            return eLocalGet::LocalFailed;
        if (size)
            *size = got;
        return eLocalGet::Ok;
    }

    std::unique_ptr<QFileDevice> out;
    struct stat st {};
    if (::stat(QFile::encodeName(local).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (error)
                *error = QStringLiteral("%1 is a directory").arg(local);
            return eLocalGet::LocalFailed;
        }
        // A FIFO, a terminal or a device node is written as it is, never
        // replaced.
        if (!S_ISREG(st.st_mode)) {
            out.reset(new QFile(local));
            if (!out->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                if (error)
                    *error = out->errorString();
                return eLocalGet::LocalFailed;
            }
        }
    }
    // save is a second, raw pointer to the object out owns, so commit and cancelWriting stay
    // reachable after out takes it.
    auto *save = out ? nullptr : new QSaveFile(local);
    if (save) {
        out.reset(save);
        if (!save->open(QIODevice::WriteOnly)) {
            if (error)
                *error = save->errorString();
            return eLocalGet::LocalFailed;
        }
    }
    sSink sink;
    sink.out = out.get();
    sink.maxSize = maxSize;
    const int r = res->get_file_stream(handle, id, devicePath, &writePiece, &sink, ctx);
    // A result the plug-in calls success still fails if the sink refused a piece; reasons are
    // reported in the order too large, local write, then device.
    const bool ok = succeeded(r) && !sink.tooLarge && !sink.writeFailed;
    if (!ok) {
        // The temporary file goes; the final name keeps what it had.
        if (save)
            save->cancelWriting();
        // Destroying the QSaveFile without a commit discards its temporary file.
        out.reset();
        if (sink.tooLarge)
            return eLocalGet::TooLarge;
        if (sink.writeFailed) {
            if (error)
                *error = sink.why;
            return eLocalGet::LocalFailed;
        }
        return eLocalGet::DeviceFailed;
    }
    if (save && !save->commit()) {
        if (error)
            *error = save->errorString();
        return eLocalGet::LocalFailed;
    }
    if (size)
        *size = sink.written;
    return eLocalGet::Ok;
}

} // namespace devicefs
