// The tracker's boot modes: the chip's boot0 loader (XLOADER frames at
// 115200), the RAM programs it runs (flash eraser, NOR test, boot
// programmer), and the second-stage boot loader (ZMODEM commands and the
// application upload at 921600).
#include "simtracker.h"

#include "eventloop.h"
#include "vkbase/timescale.h"
#include "zmodemrx.h"

#include <cstdio>

namespace {
constexpr long long kFrameSilenceMs = 2000;     // a half frame older than this is noise
constexpr long long kProgramMs = 50;            // a RAM program's own start-up
constexpr long long kInstallMs = 2000;          // the boot loader writes the new images to flash
}

void cSimTracker::enterBoot0()
{
    setState(eState::Loader);
    m_frames.reset();
}

void cSimTracker::handleBoot0Input(QByteArray bytes)
{
    if (fault("boot-silent"))
        return;
    // On demand one byte inside the frame being received is damaged.
    if (fault("frame-flip") && m_frames.pendingFrameBytes() >= boot0::kHeaderSize && !bytes.isEmpty()) {
        bytes[0] = static_cast<char>(bytes.at(0) ^ 0x01);
        m_faults.remove(QStringLiteral("frame-flip"));
    }
    m_loop.cancelTimer(m_frameTimer);
    for (auto ev = m_frames.feed(bytes); ev != boot0::cFrameReader::eEvent::None && m_state == eState::Loader;
         ev = m_frames.feed(QByteArray())) {
        if (ev == boot0::cFrameReader::eEvent::Bad) {
            std::fprintf(stderr, "veska_devsim: %s: boot0: frame refused (%s)\n", qPrintable(m_id), m_frames.reason().constData());
            boot0Answer(false);
            continue;
        }
        boot0Frame(m_frames.image());
    }
    if (m_state == eState::Loader && m_frames.midFrame())
        m_frameTimer = m_loop.addTimer(vk::scaledMs(kFrameSilenceMs), [this] { m_frameTimer = 0; m_frames.reset(); });
}

void cSimTracker::boot0Answer(bool ack)
{
    sendRaw(ack ? boot0::kAck : boot0::kNack);
}

void cSimTracker::boot0Frame(const QByteArray &image)
{
    if (fault("boot-nack")) {
        boot0Answer(false);
        return;
    }
    const int size = image.size();
    if (size == boot0::kEraserUser || size == boot0::kEraserExpert) {
        if (fault("erase-refuse")) {
            boot0Answer(false);
            return;
        }
        // The eraser answers when the flash is blank.
        setState(eState::RamProg);
        m_ramTimer = m_loop.addTimer(vk::scaledMs(kProgramMs + m_opt.eraseMs), [this] {
            m_ramTimer = 0;
            QString err;
            m_testPending = false;
            if (!m_flash->erase(&err)) {
                std::fprintf(stderr, "veska_devsim: %s: erase: %s\n", qPrintable(m_id), qPrintable(err));
                boot0Answer(false);
                return;
            }
            boot0Answer(true);
        });
        return;
    }
    if (size == boot0::kNorTest) {
        // Loaded; it runs from RAM after the next reset with BOOT low.
        setState(eState::RamProg);
        m_testPending = true;
        boot0Answer(true);
        return;
    }
    if (size >= boot0::kBootProgrammer + boot0::kParamBlock) {
        boot0::sBootWrite w;
        QByteArray why;
        QString err;
        if (!boot0::parseBootWrite(image, &w, &why)) {
            std::fprintf(stderr, "veska_devsim: %s: boot programmer: %s\n", qPrintable(m_id), why.constData());
            setState(eState::RamProg);
            boot0Answer(false);
            return;
        }
        if (!m_flash->writeBoot(w.offset, w.data, &err)) {
            std::fprintf(stderr, "veska_devsim: %s: boot programmer: %s\n", qPrintable(m_id), qPrintable(err));
            setState(eState::RamProg);
            boot0Answer(false);
            return;
        }
        setState(eState::RamProg);
        boot0Answer(true);
        return;
    }
    // A program we know nothing about: it was loaded and runs.
    setState(eState::RamProg);
    boot0Answer(true);
}

void cSimTracker::runNorTest()
{
    // The test program left in RAM runs and reports line by line; its lines
    // end in "\n\r", the way the host splits them at the carriage return.
    m_testPending = false;
    setState(eState::RamProg);
    m_ramTimer = m_loop.addTimer(vk::scaledMs(kProgramMs), [this] {
        m_ramTimer = 0;
        QByteArray out = "EON NOR test\n\r"
                         "RAM test OK\n\r";
        out += fault("eon-fail") ? "Test NOR Fail\n\r" : "Test NOR OK\n\r";
        sendRaw(out);
    });
}

void cSimTracker::enterBootLoader()
{
    stopActivity();
    setState(eState::BootLoader);
    m_haveNewApp = m_haveNewMap = false;
    m_newApp.clear();
    m_newMap.clear();
    m_zrx.reset(new zm::cReceiver);
    m_zrx->onSend = [this](const QByteArray &b) { sendRaw(b); };
    m_zrx->onCommand = [this](const QByteArray &c) { return bootLoaderCommand(c); };
    m_zrx->acceptFile = [](const QByteArray &name) { return name == "tst.bin" || name == "map.bin"; };
    m_zrx->onFile = [this](const QByteArray &name, const QByteArray &data) {
        if (name == "tst.bin") {
            m_newApp = data;
            m_haveNewApp = true;
        } else {
            m_newMap = data;
            m_haveNewMap = true;
        }
    };
    m_zrx->onSessionEnd = [this] {
        // Leave the receiver's call chain before it may be replaced.
        m_loop.addTimer(0, [this] { bootLoaderSessionEnd(); });
    };
    m_ramTimer = m_loop.addTimer(vk::scaledMs(kProgramMs), [this] {
        m_ramTimer = 0;
        if (!fault("boot-silent"))
            sendRaw("\r\nBOOT1 SDRAM init OK\r\n");
    });
}

quint32 cSimTracker::bootLoaderCommand(const QByteArray &command)
{
    const QByteArray c = command.trimmed().toUpper();
    if (c == "WHO_IS_THERE")
        return 1;                   // the boot loader; an application says 0
    if (c == "BOOT_VER")
        return m_flash->bootVersion();
    if (c == "HW_VER")
        return m_opt.hwVer;
    if (c == "FW_VER")
        return m_flash->appPresent() ? m_flash->app().number : 0;
    if (c == "START_ADDR")
        return fault("wrong-start-addr") ? m_opt.startAddr + 0x10000u : m_opt.startAddr;
    std::fprintf(stderr, "veska_devsim: %s: boot loader: unknown command '%s'\n", qPrintable(m_id), command.constData());
    return 0xFFFFFFFFu;
}

void cSimTracker::bootLoaderSessionEnd()
{
    if (m_state != eState::BootLoader || !m_haveNewApp || !m_haveNewMap)
        return;                     // waits for both images, in one session or two
    // Exit code 3: the updated application was started; 2: the update was not
    // taken and the backup application runs.
    char code = 3;
    QString err;
    if (fault("exit-bad")) {
        code = 2;
    } else if (!m_flash->installApp(m_newApp, m_newMap, &err)) {
        std::fprintf(stderr, "veska_devsim: %s: install: %s\n", qPrintable(m_id), qPrintable(err));
        code = 0;
    }
    m_zrx.reset();
    m_haveNewApp = m_haveNewMap = false;
    // The code follows the flash writes, well after the sender has gone.
    m_ramTimer = m_loop.addTimer(vk::scaledMs(kInstallMs), [this, code] {
        sendRaw(QByteArray("\r\nExit code:") + code + QByteArray("\r\n"));
        if (code == 0) {
            m_ramTimer = 0;
            setState(eState::Halted);
            return;
        }
        m_ramTimer = m_loop.addTimer(vk::scaledMs(kProgramMs), [this] {
            m_ramTimer = 0;
            startApplication(false);
        });
    });
}

QByteArray cSimTracker::flashState() const
{
    auto part = [](bool present, bool factory, qint64 size) -> QByteArray {
        if (!present)
            return "none";
        return factory ? QByteArray("factory") : QByteArray::number(size);
    };
    const QString dir = m_flash->dir();
    const QFileInfo boot(dir + QStringLiteral("/boot.bin")), app(dir + QStringLiteral("/app.bin")),
        map(dir + QStringLiteral("/map.bin"));
    const cFlashStore::sAppInfo info = m_flash->app();
    return "OK boot=" + part(m_flash->bootPresent(), !boot.exists(), boot.size()) +
           " bootver=" + QByteArray::number(m_flash->bootVersion()) +
           " app=" + part(m_flash->appPresent(), !app.exists(), app.size()) +
           " map=" + (map.exists() ? QByteArray::number(map.size()) : QByteArray("none")) +
           " fw=" + (m_flash->appPresent() ? info.version.toLatin1() : QByteArray("none")) +
           " board=" + info.board.toLatin1();
}
