#pragma once
// One owner per port across processes. Before a tty is opened its lock file
// under $XDG_RUNTIME_DIR/veska-tools/ is taken with flock and a note is
// written in it (program, pid, use); a second program is refused from that
// note without opening the tty, so its modem lines are never touched. The
// kernel drops the lock when the owner closes it or dies.
#include <QString>
#include <QStringList>

namespace port {
namespace internal {

class cPortLock
{
public:
    cPortLock() = default;
    ~cPortLock() { release(); }
    cPortLock(const cPortLock &) = delete;
    cPortLock &operator=(const cPortLock &) = delete;

    // Takes the lock of the tty at `path`. False with the user's text in
    // *error when another process holds it. A folder for the notes that
    // cannot be used safely is no reason to refuse: the tty's own flock
    // still keeps a second program out.
    bool acquire(const QString &path, const QStringList &uses, QString *error);
    // Rewrites the note when the pages using the port change.
    void setUses(const QStringList &uses);
    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Where the notes are kept; empty when no folder is safe to use (owned by
// this user and writable by nobody else). Created on demand.
QString lockFolder();
// The program name written into notes.
QString programName();
// "/dev/pts/3 is in use by veska_tools (pid 4711, Files page)" from a note's text.
QString inUseText(const QString &path, const QByteArray &note);

} // namespace internal
} // namespace port
