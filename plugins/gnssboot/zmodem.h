#pragma once
// A small ZMODEM engine: one-file sender and receiver, remote commands
// (ZCOMMAND/ZCOMPL), over any byte transport. Plain C++17 with no Qt so the
// plug-in and the simulator's boot loader can both use it.
//
// What we send: hex headers for the handshake frames, binary headers with
// CRC-16, data subpackets of at most 1024 bytes with CRC-16, and every byte of
// escapeTable() escaped. What we accept: hex, CRC-16 and CRC-32 binary headers
// and subpackets, any ZDLE escape a peer chooses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zmodem {

// Frame types.
enum eFrameType : uint8_t {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
    ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18, ZSTDERR = 19
};

constexpr uint8_t ZPAD = '*';
constexpr uint8_t ZDLE = 0x18;
constexpr uint8_t ZBIN = 'A';
constexpr uint8_t ZHEX = 'B';
constexpr uint8_t ZBIN32 = 'C';
// Subpacket ends: end of frame, go on (no ack), go on (ack wanted), end of frame (ack wanted).
constexpr uint8_t ZCRCE = 'h';
constexpr uint8_t ZCRCG = 'i';
constexpr uint8_t ZCRCQ = 'j';
constexpr uint8_t ZCRCW = 'k';
constexpr uint8_t ZRUB0 = 'l';
constexpr uint8_t ZRUB1 = 'm';
constexpr uint8_t XON = 0x11;

// ZRINIT capability flags (ZF0).
constexpr uint8_t CANFDX = 0x01;
constexpr uint8_t CANOVIO = 0x02;
constexpr uint8_t CANFC32 = 0x20;
constexpr uint8_t ESCCTL = 0x40;

// Largest data subpacket we send; a peer may send up to kMaxSubpacket.
constexpr size_t kBlockSize = 1024;
constexpr size_t kMaxSubpacket = 8192;

// ---- building blocks (exposed for tests) ----------------------------------

// CRC-16, polynomial 0x1021, no reflection, no final XOR; init 0 is the one
// ZMODEM uses, init 0xFFFF the device's verify checksum.
uint16_t crc16(const uint8_t *data, size_t size, uint16_t init = 0);
uint16_t crc16Update(uint16_t crc, uint8_t byte);
// The usual reflected CRC-32 (0xEDB88320), initial all ones, final inversion.
uint32_t crc32(const uint8_t *data, size_t size);

// True for the bytes that always travel as ZDLE, byte ^ 0x40.
bool needsEscape(uint8_t byte);
// The escaped byte values, ascending.
std::vector<uint8_t> escapeTable();
void appendEscaped(std::vector<uint8_t> &out, const uint8_t *data, size_t size);

// Four header bytes: the position little-endian, or the flags with ZF0 last.
struct sHeader
{
    uint8_t type = 0;
    uint8_t b[4] = {0, 0, 0, 0};

    uint32_t pos() const { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
    uint8_t zf0() const { return b[3]; }
    static sHeader make(uint8_t type, uint32_t pos = 0);
    static sHeader flags(uint8_t type, uint8_t zf0, uint8_t zf1 = 0, uint8_t zf2 = 0, uint8_t zf3 = 0);
};

std::vector<uint8_t> encodeHexHeader(const sHeader &h);
std::vector<uint8_t> encodeBinHeader(const sHeader &h);
// Data subpacket: escaped data, ZDLE + end, escaped CRC-16 of data and end.
void appendSubpacket(std::vector<uint8_t> &out, const uint8_t *data, size_t size, uint8_t end);
// Parses the first header in the bytes (hex, CRC-16 or CRC-32 binary);
// false when there is none or its CRC is wrong.
bool decodeHeader(const uint8_t *data, size_t size, sHeader *out, bool *crc32 = nullptr);
// Text for the ZFILE subpacket: name NUL "size 0 0 0 1 size" NUL.
std::vector<uint8_t> fileInfo(const std::string &name, uint64_t size);

// ---- transport ------------------------------------------------------------

class iTransport
{
public:
    virtual ~iTransport() = default;
    // Reads what is there, waiting at most timeoutMs (real time) for the first
    // byte. False on a port error; true with *got == 0 on a time-out.
    virtual bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) = 0;
    // Writes all bytes; false when that failed.
    virtual bool write(const uint8_t *data, size_t size) = 0;
    // Polled before every wait; true stops the transfer.
    virtual bool cancelled() = 0;
    // Polled with cancelled(): true when the peer showed, outside any frame,
    // that it will not take part (a command-line error instead of a session).
    virtual bool peerGaveUp() { return false; }
};

enum class eResult {
    Ok,
    Cancelled,      // our user stopped it (the peer got a cancel sequence)
    Timeout,        // no progress for the idle time
    Skipped,        // the receiver skipped the file
    Aborted,        // the peer aborted (ZABORT, ZCAN, ZFERR, CAN CAN CAN...)
    Refused,        // announced or received size beyond our limit
    NoFile,         // the sender ended the session without a file
    PortError,
    ProtocolError,  // too many errors
    PeerText,       // the peer answered with text, not ZMODEM (see iTransport::peerGaveUp)
    Incomplete,     // the file ended at another length than its header announced
    StoreFailed     // the receiver's sink could not take the data (see sReceiveOptions::sink)
};
const char *resultText(eResult r);

// Times in protocol milliseconds (scaled by VESKA_TIME_SCALE).
struct sOptions
{
    long long idleMs = 10000;        // no progress for this long ends the transfer
    long long retryMs = 3000;        // resend a request after this long without an answer
    unsigned readTimeoutMs = 10;     // each port read
    int maxErrors = 16;              // bad frames in a row before giving up
    std::function<void(const std::string &)> log;
    // Progress: bytes moved so far and the file's size (0 when unknown).
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct sReceiveOptions : sOptions
{
    uint64_t maxSize = 64ull << 20; // a tracker's flash holds far less
    bool offerCrc32 = false;        // advertise CANFC32 (the peer may then send CRC-32)
    bool initiate = false;          // send ZRINIT at once, as a receiver started by a command does
    bool escapeAll = false;         // ask the sender to escape every control character (ESCCTL)
    // Runs a remote command; the result goes back in ZCOMPL. Without it the
    // command is refused with status 1.
    std::function<int32_t(const std::string &)> onCommand;
    // Where the file's bytes go as they arrive, in order and each once, in
    // place of sReceived::data (which then stays empty): a caller can write
    // the file as it comes instead of holding it whole. `start` is called
    // when a file begins, with its name and announced size (0 when none);
    // false from either ends the transfer with StoreFailed, the sender
    // hearing a cancel. A result other than Ok means the bytes taken so far
    // are not the file.
    std::function<bool(const std::string &name, uint64_t announced)> start;
    std::function<bool(const uint8_t *data, size_t size)> sink;
};

// Random access to the bytes being sent: fills buffer with `count` bytes
// from `offset`; false when they cannot be read.
using DataSource = std::function<bool(uint64_t offset, uint8_t *buffer, size_t count)>;

// The largest file a ZMODEM session can carry: positions are 32-bit.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// What a send got as far as, for callers that clean up after a failure.
struct sSendInfo
{
    bool accepted = false;   // the receiver asked for data: it has opened the file
    bool readFailed = false; // the data source failed
};

struct sReceived
{
    std::string name;
    uint64_t announced = 0;         // size from the file header, 0 when none
    uint64_t size = 0;              // bytes received (also with a sink)
    std::vector<uint8_t> data;      // the file, unless a sink took it
    std::vector<std::string> commands;
};

// Sends one file (name as the receiver should store it). Every way of giving
// up other than the peer's own abort or skip tells the peer with the cancel
// sequence, so that its receiver does not stay running.
eResult sendFile(iTransport &t, const std::string &name, const uint8_t *data, size_t size,
                 const sOptions &opt = sOptions(), sSendInfo *info = nullptr);
// The same, reading the file piece by piece (size up to kMaxFileSize).
eResult sendFile(iTransport &t, const std::string &name, const DataSource &source, uint64_t size,
                 const sOptions &opt = sOptions(), sSendInfo *info = nullptr);
// Sends a command; *status gets the receiver's ZCOMPL value.
eResult sendCommand(iTransport &t, const std::string &command, int32_t *status,
                    const sOptions &opt = sOptions());
// Receives one file (or serves commands) until the sender ends the session.
eResult receive(iTransport &t, sReceived *out, const sReceiveOptions &opt = sReceiveOptions());
// Tells the peer to stop: ten CAN then ten backspaces, as lrzsz sends them.
void sendCancel(iTransport &t);

} // namespace zmodem
