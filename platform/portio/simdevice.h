#pragma once
// Simulated devices publish themselves in a registry folder so that the port
// library lists them next to real ports.
//
// Registry folder: $VESKA_SIM_DIR, else $XDG_RUNTIME_DIR/veska-sim, else
// /tmp/veska-sim-<uid>. One file per device, "<id>.json", written atomically
// (write to "<id>.json.tmp", then rename):
//
//   {
//     "tty":     "/dev/pts/7",                 slave side of the device's pty
//     "control": "/tmp/veska-sim-0/RA14Z-SIM-1.sock",  Unix stream socket
//     "id":      "RA14Z-SIM-1",                five-character kind first
//     "name":    "Simulated tracker 1",
//     "type":    "ST GNSS simulated tracker",
//     "pid":     12345,                        the simulator process
//     "items":   [ { "name": "UART", "gpio": ["BOOT", "RESET", "IN1", "IN2"] } ]
//   }
//
// A descriptor whose "pid" is not a live process, whose tty is missing, or
// that does not parse is skipped by the port library with one log line.
//
// Control socket: a line protocol over the Unix stream socket; each request
// is one line ending "\n", each answer one line ending "\n" beginning "OK" or
// "ERR <reason>". Several requests may be sent on one connection.
//   GPIO SET <line> <0|1>        -> OK
//   GPIO GET <line>              -> OK <0|1>
//   I2C READ <addr> <count>      -> OK <hex bytes>      (addr decimal or 0x..)
//   I2C WRITE <addr> <hex bytes> -> OK <count written>
//   PING                         -> OK <id>
// An unknown line, a missing chip or a bad argument answers "ERR ...".
// The simulator may accept further commands (faults); see veska_devsim --help.
#include <QString>
#include <QStringList>
#include <QByteArray>

namespace port {
namespace sim {

struct sDescriptor
{
    QString tty;
    QString control;
    QString id;
    QString name;
    QString type;
    qint64 pid = 0;
    QStringList gpio;         // GPIO names of the single item "UART"
};

QString registryDir();                        // the folder; not created
// Why the registry folder must not be used (it belongs to another user, or
// others may write in it); empty when it is the user's own.
QString registryFolderProblem(const QString &dir);
QByteArray toJson(const sDescriptor &d);
bool fromJson(const QByteArray &json, sDescriptor *out, QString *error);
// Sends one request line to a control socket and returns the answer line
// (without "\n"); empty on a connection failure. Time-out in real ms.
QByteArray controlRequest(const QString &socketPath, const QByteArray &line, int timeoutMs = 2000);

} // namespace sim
} // namespace port
