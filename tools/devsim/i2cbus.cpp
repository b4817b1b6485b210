/*
 * Simulates the two I2C chips behind the control socket. One is a 256-byte EEPROM whose
 * auto-incrementing address persists between calls. The other is a temperature sensor whose
 * register pointer is set by the first byte written and then selects what reads return.
 * Temperatures are held as half degrees and converted to and from the two-byte register form.
 */
#include "i2cbus.h"

namespace {
QByteArray temp9(int halfDegrees)
{
    // LM75: 9-bit two's complement in the top bits of two bytes.
    const quint16 v = static_cast<quint16>(static_cast<qint16>(halfDegrees) << 7);
    QByteArray b;
    b.append(static_cast<char>(v >> 8));
    b.append(static_cast<char>(v & 0xFF));
    return b;
}
int fromTemp9(quint8 hi, quint8 lo)
{
    // The signed shift keeps the sign and drops the seven unused low bits: 0x18 0x80 gives back
    // 49.
    return static_cast<qint16>((hi << 8) | lo) >> 7;
}
} // namespace

cI2cBus::cI2cBus(const QByteArray &eepromId)
    : m_eeprom(256, '\xFF')
{
    // Bytes of the id beyond the first 32 are dropped; the rest of the EEPROM stays 0xFF.
    m_eeprom.replace(0, qMin(eepromId.size(), 32), eepromId.left(32));
}

bool cI2cBus::read(int address, int count, QByteArray *out, QString *error)
{
    if (count < 0 || count > 256) {
        *error = QStringLiteral("bad count");
        return false;
    }
    out->clear();
    if (address == 0x50) {
        for (int i = 0; i < count; ++i)
            out->append(m_eeprom.at(m_eepromAddr++));
        return true;
    }
    if (address == 0x48) {
        // A slow wander around room temperature, so scripts see a live sensor.
        ++m_reads;
        // Every 8th sensor read, whatever the pointer, steps the temperature +1, -1, -1, +1 in
        // turn, so from 49 it goes 50, 49, 48, 49 and stays within one half degree of its start.
        if (m_reads % 8 == 0)
            m_temp += (m_reads / 8) % 4 < 2 ? 1 : -1;
        QByteArray reg;
        switch (m_sensorPtr & 3) {
        case 0: reg = temp9(m_temp); break;
        case 1: reg = QByteArray(1, static_cast<char>(m_sensorConfig)); break;
        case 2: reg = temp9(m_hyst); break;
        default: reg = temp9(m_os); break;
        }
        for (int i = 0; i < count; ++i)
            out->append(reg.at(i % reg.size()));
        return true;
    }
    *error = QStringLiteral("no device at 0x%1").arg(address, 2, 16, QLatin1Char('0'));
    return false;
}

bool cI2cBus::write(int address, const QByteArray &data, int *written, QString *error)
{
    if (address == 0x50) {
        if (!data.isEmpty()) {
            // The first byte always sets the address, so a one-byte write only positions the next
            // read.
            m_eepromAddr = static_cast<quint8>(data.at(0));
            for (int i = 1; i < data.size(); ++i)
                m_eeprom[m_eepromAddr++] = data.at(i);
        }
        *written = data.size();
        return true;
    }
    if (address == 0x48) {
        if (!data.isEmpty()) {
            // The pointer is kept even when the write then fails, as it does for register 0.
            m_sensorPtr = static_cast<quint8>(data.at(0)) & 3;
            if (data.size() >= 2) {
                switch (m_sensorPtr) {
                case 0:
                    *error = QStringLiteral("temperature register is read-only");
                    return false;
                case 1: m_sensorConfig = static_cast<quint8>(data.at(1)); break;
                // A missing low byte counts as 0, so a single byte sets whole degrees.
                case 2: m_hyst = fromTemp9(static_cast<quint8>(data.at(1)), data.size() > 2 ? static_cast<quint8>(data.at(2)) : 0); break;
                default: m_os = fromTemp9(static_cast<quint8>(data.at(1)), data.size() > 2 ? static_cast<quint8>(data.at(2)) : 0); break;
                }
            }
        }
        *written = data.size();
        return true;
    }
    *error = QStringLiteral("no device at 0x%1").arg(address, 2, 16, QLatin1Char('0'));
    return false;
}
