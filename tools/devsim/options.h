#pragma once
// Command-line options of veska_devsim.
#include <QString>
#include <QStringList>

enum class eDialect { First = 1, Second = 2, Both = 3 };
enum class eAppState { Done, Unknown, Never };

struct sOptions
{
    QString fsDir;                  // empty: <registry>/<id>.fs
    int count = 1;
    int index = 0;                  // 0: lowest free number
    QString kind = QStringLiteral("RA14Z");
    QString name;                   // empty: "Simulated tracker <n>"
    QString type = QStringLiteral("ST GNSS simulated tracker");
    QString board = QStringLiteral("VESKA-RA14Z");
    eDialect dialect = eDialect::Both;
    long long startupMs = 3000;     // protocol ms, scaled
    long long readyMs = 1000;
    eAppState appState = eAppState::Done;
    double logRate = 10.0;          // lines per protocol second
    QString replay;
    bool startCli = false;
    QString serial;                 // number_device of a freshly seeded fs
    QString factory;                // factory_number of a freshly seeded fs
    QStringList faults;
    long long slowMs = 2000;
    long long zfaultOffset = 1000;
    bool noVerify = false;
    bool noPathGet = false;
    bool stay = false;              // keep running when the parent ends
    bool quiet = false;
    long long baud = 460800;        // the application's UART rate; 0 = answer at any rate
    bool pace = false;              // no faster than the host's line rate
    // Firmware storage and boot modes
    QString flashDir;               // empty: <fs>.flash beside the fs folder
    quint32 startAddr = 0x100000;   // START_ADDR answer of the boot loader
    quint32 hwVer = 0x0103;         // HW_VER answer
    quint32 bootVer = 9;            // BOOT_VER of the factory boot loader
    long long eraseMs = 1000;       // protocol ms the eraser works before its answer
    bool startInBootLoader = false; // power on into the boot loader (tty at 921600)
};

// Parses argv; false with *error (or *exitNow for --help/--version).
bool parseOptions(const QStringList &args, sOptions *out, QString *error, bool *exitNow);
QString helpText();
// Fault names the simulator knows (option --fault and control command FAULT).
const QStringList &knownFaults();
