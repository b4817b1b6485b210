#pragma once
// The simulator registry folder: where descriptors live, which id numbers
// are taken, and an exclusive lock so simulators started together do not
// pick the same number.
#include <QList>
#include <QString>

namespace registry {

// $VESKA_SIM_DIR, else $XDG_RUNTIME_DIR/veska-sim, else /tmp/veska-sim-<uid>.
QString folder();

// Holds flock() on <folder>/.devsim.lock for its lifetime.
class cLock
{
public:
    explicit cLock(const QString &folder);
    ~cLock();
    bool isLocked() const { return m_fd >= 0; }
private:
    int m_fd = -1;
};

// Id numbers of live descriptors ("...-SIM-<n>" with a live pid).
QList<int> usedNumbers(const QString &folder);
bool processAlive(qint64 pid);

struct sDescriptor
{
    QString tty, control, id, name, type;
    qint64 pid = 0;
    QStringList gpio;
};
// Written atomically: <id>.json.tmp, then rename.
bool writeDescriptor(const QString &path, const sDescriptor &d, QString *error);

} // namespace registry
