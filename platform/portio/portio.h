#pragma once
// The port library: every device access of the program goes through these
// functions. Results of type quint8/bool are 1 (true) for success; callers test
// for exactly 1.
//
// Usual sequence: open_port(device), calc_io_handle(device), any number of
// read/write, close_port(device, 300). Ports are shared: opening a device that
// is already open adds a reference; close_port drops it and closes the tty on
// the last one.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <memory>

namespace port {

// One sub-device of a device (its serial line) with the GPIO lines it drives.
struct sIODeviceItem
{
    void *handle = nullptr;  // unused by callers; the open handle comes from calc_io_handle
    QString name;            // display name, e.g. "UART"
    QString type;            // "serial"
    QString id;              // system location of the line, e.g. "/dev/ttyUSB0"
    int index = 0;           // position among the device's items
    QStringList gpio;        // GPIO line names this item serves ("RTS","DTR" / "BOOT","RESET",...)
};

// One device as the port selector hands it out.
//  id:   starts with the five-character device kind the plug-in reads:
//        "CP210" (Silicon Labs bridge), "RA14Z" (board with BOOT/RESET lines,
//        e.g. the simulated tracker), anything else for plain ports.
//  type: "ST GNSS ..." for ports that carry a tracker, "Serial port" otherwise.
struct sIODevice
{
    QString id;
    QString name;
    QString type;
    QList<sIODeviceItem> devices;
    quint8 flag = 0;         // 0 real port, 1 simulated device of the registry, 2 tty given by hand
    QString control;         // control socket of a simulated device (GPIO, I2C), else empty

    QString path() const { return devices.isEmpty() ? QString() : devices.first().id; }
    bool isValid() const { return !devices.isEmpty() && !path().isEmpty(); }
    bool operator==(const sIODevice &o) const { return id == o.id && path() == o.path(); }
};

typedef void *io_handle_t;

// A port has one owner process at a time: open_port fails at once, with
// lastError() naming the owner ("/dev/pts/3 is in use by veska_tools (pid
// 4711, Files page)"), while another program holds it. `use` says who opens
// it ("Files page", "ls") for that text; close_port with the same `use`
// drops that user, and fails for a `use` that has not opened it. Opening
// keeps the tty's line rate: each protocol sets its own.
bool open_port(sIODevice &device, const QString &use = QString());
bool close_port(sIODevice &device, int waitMs, const QString &use = QString());
io_handle_t calc_io_handle(const sIODevice &device);

quint8 open(io_handle_t h);
quint8 close(io_handle_t h);
quint8 is_open(io_handle_t h);
quint8 flush(io_handle_t h);                        // discards both directions
quint8 set_baud_rate(io_handle_t h, unsigned baud);
// Reads what is available (blocking up to timeoutMs for the first byte), at most capacity.
// Success with *got == 0 means the time-out passed with nothing to read.
quint8 read(io_handle_t h, void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs);
quint8 write(io_handle_t h, const void *data, unsigned length, unsigned *written);
quint8 i2c_read(io_handle_t h, quint8 address, void *buffer, unsigned length, unsigned *got);
quint8 i2c_write(io_handle_t h, quint8 address, const void *data, unsigned length, unsigned *written);
quint8 gpio_set_state(io_handle_t h, const char *line, quint8 state);
quint8 gpio_get_state(io_handle_t h, const char *line, quint8 *state);

// Lists every device: real serial ports, simulated trackers of the registry
// folder and the hand-given tty paths (addManualPort, rememberPort).
QList<sIODevice> enumerate();
// A device for a tty path typed by the user ("/dev/ttyUSB0", "/dev/pts/7").
// A path the user marked as a tracker gets the tracker type text.
sIODevice deviceForPath(const QString &ttyPath);
// Finds a device by id, tty path or simulated device name among enumerate()
// and hand-given paths; any other path is accepted only when portPathProblem()
// finds nothing wrong with it. On failure lastError() says why.
bool findDevice(const QString &what, sIODevice *out);
// Adds a tty path for this process; refused (false, *error and lastError())
// when it cannot be a serial port.
bool addManualPort(const QString &ttyPath, QString *error = nullptr);
// Every hand-given path: this process's and the remembered ones.
QStringList manualPorts();

// Why a path cannot be a serial port, or an empty text when it can. Only
// character devices that are terminals (serial lines, pseudo-terminals) and
// registered virtual ports pass; nothing is opened to find out, because
// opening a serial line toggles its modem lines (a tracker's reset).
QString portPathProblem(const QString &path);

// A port added in the window: kept in the settings store with its tracker
// mark, so it is listed again at the next start. A path marked as a tracker
// reads "ST GNSS ..." wherever it is listed, also when the system lists it
// as a plain serial port. Refused like addManualPort.
bool rememberPort(const QString &ttyPath, bool tracker, QString *error = nullptr);
bool isMarkedTracker(const QString &ttyPath);
// Forgets what rememberPort stored (and re-reads the store at the next use).
void forgetRememberedPorts();
// Forgets one hand-given tty: for this run and across starts, with its mark.
void forgetPort(const QString &ttyPath);

// The type text of a port the user marked as a tracker.
QString markedTrackerType();

// Why the last failing open_port, findDevice, addManualPort or rememberPort
// of the calling thread failed: one line for the user ("permission denied on
// /dev/ttyUSB0: add yourself to the dialout group and log in again").
QString lastError();
// Why the last open_port of this path failed, on any thread (a reader thread
// opens the port; its owner reports it); empty once it opened.
QString openError(const QString &path);

// Everything a transport does; the real tty, a registry device and the
// in-memory fake all implement it.
class cIoPort
{
public:
    virtual ~cIoPort() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool flush() = 0;
    virtual bool setBaudRate(unsigned baud) = 0;
    virtual bool read(void *buffer, unsigned capacity, unsigned *got, unsigned timeoutMs) = 0;
    virtual bool write(const void *data, unsigned length, unsigned *written) = 0;
    // Why the last open() failed, for the user; empty when there is nothing to add.
    virtual QString errorString() const { return QString(); }
    virtual bool gpioSet(const QByteArray &line, bool state) { Q_UNUSED(line) Q_UNUSED(state) return false; }
    virtual bool gpioGet(const QByteArray &line, bool *state) { Q_UNUSED(line) Q_UNUSED(state) return false; }
    virtual bool i2cRead(quint8 address, void *buffer, unsigned length, unsigned *got)
    { Q_UNUSED(address) Q_UNUSED(buffer) Q_UNUSED(length) Q_UNUSED(got) return false; }
    virtual bool i2cWrite(quint8 address, const void *data, unsigned length, unsigned *written)
    { Q_UNUSED(address) Q_UNUSED(data) Q_UNUSED(length) Q_UNUSED(written) return false; }
};

// Makes open_port(device with this path) use the given port object instead
// of a tty (unit tests, other transports). An empty pointer removes it.
void registerVirtualPort(const QString &path, std::shared_ptr<cIoPort> port);

} // namespace port

Q_DECLARE_METATYPE(port::sIODevice)
Q_DECLARE_METATYPE(port::sIODeviceItem)
