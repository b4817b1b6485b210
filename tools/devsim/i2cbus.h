#pragma once
// The tracker's I2C bus as the control socket exposes it: a 256-byte EEPROM
// at 0x50 and an LM75-style temperature sensor at 0x48.
#include <QByteArray>
#include <QString>

class cI2cBus
{
public:
    explicit cI2cBus(const QByteArray &eepromId);
    bool read(int address, int count, QByteArray *out, QString *error);
    bool write(int address, const QByteArray &data, int *written, QString *error);
    // Temperature in 1/2 degrees; drifts a little on every read.
    void setTemperatureHalfDegrees(int t) { m_temp = t; }

private:
    QByteArray m_eeprom;
    quint8 m_eepromAddr = 0;
    quint8 m_sensorPtr = 0;
    quint8 m_sensorConfig = 0;
    int m_temp = 49;                // 24.5 C
    int m_hyst = 150, m_os = 160;   // 75 C, 80 C
    unsigned m_reads = 0;
};
