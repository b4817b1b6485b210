// The end of a file the device sends: the host answers the sender's ZFIN with
// its own ZFIN and goes straight on with its next command, while sz may still
// be exiting. The device is back at its command line by then, so what follows
// the host's ZFIN header is command-line input, held until the prompt is out.
#include "simtracker.h"

#include "transfer.h"

bool cSimTracker::holdAfterSend(const QByteArray &bytes)
{
    // Only a send (sz) ends on the host's ZFIN; a receive has its own drain.
    if (m_drainUntil == Clock::time_point::max())
        return false;
    if (m_holding) {
        if (m_held.size() < 4096)
            m_held += bytes;
        return true;
    }
    // The hex header of ZFIN (type 8): "**", ZDLE, "B08", flags and CRC, then a line end.
    static const QByteArray fin("\x18" "B08");
    const QByteArray seen = m_sendTail + bytes;
    const int at = seen.indexOf(fin);
    const int end = at < 0 ? -1 : [&] {
        for (int i = at + fin.size(); i < seen.size(); ++i)
            if (seen.at(i) == '\n' || static_cast<unsigned char>(seen.at(i)) == 0x8A)
                return i;
        return -1;
    }();
    if (end < 0) {
        // Keep enough to find a header split over two reads.
        m_sendTail = seen.right(fin.size() + 20);
        return false;
    }
    const int cut = end + 1 - (seen.size() - bytes.size());
    m_sendTail.clear();
    m_holding = true;
    m_held = bytes.mid(qMax(0, cut));
    if (m_transfer && cut > 0)
        m_transfer->toChild(bytes.left(cut));
    return true;
}

void cSimTracker::releaseHeld()
{
    const QByteArray held = m_held;
    m_held.clear();
    m_sendTail.clear();
    m_holding = false;
    if (!held.isEmpty() && m_state == eState::Cli)
        handleCliInput(held);
}
