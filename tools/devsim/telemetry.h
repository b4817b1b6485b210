#pragma once
// The tracker's log stream: ordinary messages mixed with every telemetry
// record the log monitor understands, values drifting like a vehicle on the
// move. Or, with a replay file, the recorded lines in a loop.
#include <QByteArray>
#include <QList>
#include <QString>
#include <random>

class cTelemetry
{
public:
    explicit cTelemetry(int seed);
    bool loadReplay(const QString &path, QString *error);
    // The next line without its line end.
    QByteArray nextLine();
    // Digital inputs shown as din0/din1 follow the GPIO input lines.
    void setInputs(bool in1, bool in2) { m_in1 = in1; m_in2 = in2; }

private:
    void buildCycle();
    double noise(double amplitude);

    std::mt19937 m_rng;
    QList<QByteArray> m_replay;
    int m_replayPos = 0;
    QList<QByteArray> m_pending;
    quint32 m_seq = 0;
    quint32 m_cycle = 0;
    // vehicle state
    quint32 m_time = 1700000000;
    double m_lon = 135000000, m_lat = 198000000;   // milliarcseconds
    double m_heading = 0.7, m_speed = 14;           // rad, m/s
    double m_alt = 150;
    double m_fuel = 62.0, m_canFuel = 61.0;
    double m_vin = 12600, m_extVin = 12500, m_vscap = 5200, m_ain0 = 3300, m_ain1 = 870;
    double m_cpu = 20, m_engineTemp = 84;
    quint32 m_counter0 = 0, m_counter1 = 0, m_fmeter0 = 0, m_canCounter0 = 0;
    quint32 m_engineTime = 123400, m_fuelAll = 45200, m_track = 3456000;
    quint32 m_storId = 1000, m_storAcked = 900, m_ack = 0, m_ackRt = 0, m_noack = 0, m_connects = 1;
    quint32 m_sosPress = 0, m_callPress = 0;
    quint32 m_heapUsed = 21000;
    bool m_in1 = true, m_in2 = false;
};
