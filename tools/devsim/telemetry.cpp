/*
 * Produces the tracker's log lines, either by cycling a recorded file or by simulating a vehicle
 * second by second. A seeded random generator drives every change, so the same seed gives the same
 * sequence. loadReplay must succeed before the first nextLine for the replay to be used; otherwise
 * nextLine fills a queue of generated lines one cycle at a time and hands them out in order. The
 * simulated state persists in members between cycles, so counters and position keep growing across
 * calls.
 */
#include "telemetry.h"

#include <QFile>

#include <algorithm>
#include <cmath>

cTelemetry::cTelemetry(int seed)
    : m_rng(static_cast<std::mt19937::result_type>(seed))
{
}

// error must not be null when the file is missing or empty; lines are appended to any loaded
// before, and only trailing blank lines are dropped, inner ones are kept.
bool cTelemetry::loadReplay(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read replay file %1: %2").arg(path, f.errorString());
        return false;
    }
    for (QByteArray line : f.readAll().split('\n')) {
        // Strips CR line ends, including repeated CRs.
        while (line.endsWith('\r'))
            line.chop(1);
        m_replay << line;
    }
    while (!m_replay.isEmpty() && m_replay.last().isEmpty())
        m_replay.removeLast();
    if (m_replay.isEmpty()) {
        *error = QStringLiteral("replay file %1 holds no lines").arg(path);
        return false;
    }
    return true;
}

// Returns a uniform value between -amplitude and amplitude.
double cTelemetry::noise(double amplitude)
{
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    return d(m_rng);
}

// In replay mode the position wraps, so the file repeats without end; generated lines are built
// one whole cycle at a time only once the queue is empty.
QByteArray cTelemetry::nextLine()
{
    if (!m_replay.isEmpty()) {
        const QByteArray l = m_replay.at(m_replayPos);
        m_replayPos = (m_replayPos + 1) % m_replay.size();
        return l;
    }
    if (m_pending.isEmpty())
        buildCycle();
    return m_pending.takeFirst();
}

void cTelemetry::buildCycle()
{
    // One cycle is one second of the vehicle's life.
    ++m_cycle;
    m_time += 1;
    m_heading += noise(0.05);
    // Speed is in metres per second, clamped to 0..33, i.e. at most 118.8 km/h as printed in the
    // nav line.
    m_speed = std::max(0.0, std::min(33.0, m_speed + noise(1.0)));
    // 1 m is about 32.4 mas of latitude; longitude shrinks with the latitude.
    m_lat += std::cos(m_heading) * m_speed * 32.4;
    // m_lat / 3600000 converts to degrees before the cosine.
    m_lon += std::sin(m_heading) * m_speed * 32.4 / std::cos(m_lat / 3600000.0 * M_PI / 180.0);
    m_alt = std::max(0.0, m_alt + noise(0.8));
    m_fuel = std::max(0.0, m_fuel - 0.002 * m_speed / 10 + noise(0.05));
    m_canFuel = std::max(0.0, m_canFuel - 0.002 * m_speed / 10);
    m_vin = 12600 + noise(150);
    m_extVin = 12500 + noise(200);
    m_vscap = 5200 + noise(20);
    m_ain0 = std::max(0.0, m_ain0 + noise(30));
    m_ain1 = 870 + noise(15);
    m_cpu = std::max(1.0, std::min(95.0, m_cpu + noise(3)));
    m_engineTemp = std::max(20.0, std::min(105.0, m_engineTemp + noise(0.5)));
    m_counter0 += m_rng() % 3;
    m_counter1 += (m_cycle % 7 == 0) ? 1 : 0;
    m_fmeter0 += static_cast<quint32>(m_speed / 3);
    m_canCounter0 += 1;
    m_engineTime += 1;
    m_fuelAll += (m_cycle % 4 == 0) ? 1 : 0;
    m_track += static_cast<quint32>(m_speed);
    m_storId += 1;
    // Every fifth cycle acknowledges up to three records behind the newest, so cnt_unack below
    // runs 3, 4, 5, 6, 7 and repeats.
    if (m_cycle % 5 == 0) {
        m_storAcked = m_storId - 3;
        m_ack += 5;
        m_ackRt += 4;
    }
    if (m_cycle % 97 == 0) {
        m_noack += 1;
        m_connects += 1;
    }
    if (m_cycle % 61 == 0)
        ++m_sosPress;
    if (m_cycle % 83 == 0)
        ++m_callPress;
    m_heapUsed = static_cast<quint32>(std::max(10000.0, std::min(60000.0, m_heapUsed + noise(300))));

    // All lines of one cycle share this index in brackets.
    const quint32 i = m_seq++;
    auto n = [](double v) { return QByteArray::number(static_cast<qint64>(std::llround(v))); };
    auto u = [](quint32 v) { return QByteArray::number(v); };
    auto f1 = [](double v) { return QByteArray::number(v, 'f', 1); };
    const QByteArray idx = "[" + u(i) + "]";
    // The network drops for one cycle in every 40.
    const bool gsmUp = (m_cycle % 40) != 0;
    // Between 7 and 12 satellites.
    const int sats = 7 + static_cast<int>(m_rng() % 6);

    QList<QByteArray> &p = m_pending;
    p << "[" + u(m_time - 1700000000) + ".000] nav: fix " + (sats > 3 ? "3D" : "none") + ", speed " + f1(m_speed * 3.6) + " km/h";
    p << "sens_nd" + idx + " = { timestamp = " + u(m_time) + ", longitude = " + n(m_lon) + ", latitude = " + n(m_lat)
             + ", altitude = " + n(m_alt) + ", sat_count = " + QByteArray::number(sats) + ", is_valid = 1 }";
    p << "mng_gsm" + idx + " = { net_name = " + (gsmUp ? QByteArray("MegaFon") : QByteArray("nil")) + ", csq = "
             + QByteArray::number(gsmUp ? 14 + static_cast<int>(m_rng() % 12) : 0) + ", net_state = " + (gsmUp ? "1" : "0") + " }";
    p << "ain0" + idx + " = { mv = " + n(m_ain0) + " }";
    p << "ain1" + idx + " = { mv = " + n(m_ain1) + " }";
    p << "can_ain0" + idx + " = { mv = " + n(m_ain1 * 2) + " }";
    p << "din0" + idx + " = { value = " + (m_in1 ? "1" : "0") + " }";
    p << "din1" + idx + " = { value = " + (m_in2 ? "1" : "0") + " }";
    p << "can_din0" + idx + " = { value = " + ((m_cycle / 10) % 2 ? "1" : "0") + " }";
    p << "fuel0" + idx + " = { value = " + f1(m_fuel) + ", t = " + n(m_engineTemp / 4) + " }";
    p << "fuel1_0_can" + idx + " = { value = " + f1(m_canFuel) + ", t = " + n(m_engineTemp / 3) + " }";
    p << "veh_bus__values__log" + idx + " = { engine_turn_speed = " + n(m_speed > 0.5 ? 900 + m_speed * 60 : 750)
             + ", fuel_level = " + n(m_canFuel) + ", engine_temperature = " + n(m_engineTemp)
             + ", engine_time_all = " + u(m_engineTime) + ", fuel_consumption_all = " + u(m_fuelAll)
             + ", track_all = " + u(m_track) + " }";
    // The CAN log line appears only on even cycles.
    if (m_cycle % 2 == 0)
        p << "can_log" + idx + " = { engine_turn_speed = " + n(800 + m_speed * 55) + ", fuel_level = " + n(m_canFuel)
                 + ", engine_temperature = " + n(m_engineTemp - 1) + ", engine_time_all = " + u(m_engineTime)
                 + ", fuel_consumption_all = " + u(m_fuelAll) + ", track_all = " + u(m_track) + " }";
    p << "can_log_ext" + idx + " = { flags_high = " + u(m_cycle % 3 == 0 ? 1u : 0u) + ", flags_low = "
             + u(0x0100u | (m_speed > 0.5 ? 0x4u : 0u) | (m_in1 ? 0x1u : 0u)) + " }";
    p << "vin" + idx + " = { mv = " + n(m_vin) + " }";
    p << "ext_vin" + idx + " = { mv = " + n(m_extVin) + " }";
    p << "vscap" + idx + " = { mv = " + n(m_vscap) + " }";
    p << "counter0" + idx + " = { value = " + u(m_counter0) + " }";
    p << "counter1" + idx + " = { value = " + u(m_counter1) + " }";
    p << "can_counter0" + idx + " = { value = " + u(m_canCounter0) + " }";
    p << "fmeter0" + idx + " = { value = " + u(m_fmeter0) + " }";
    for (quint32 ch = 0; ch < 2; ++ch) {
        p << "stor_chnl_" + u(ch) + idx + " = { id_max = " + u(m_storId) + ", id_min = " + u(m_storId - 900)
                 + ", tm_oldest = " + u(m_time - 3600) + ", tm_oldest_unack = " + u(m_time - 15)
                 + ", cnt_unack = " + u(m_storId - m_storAcked) + ", cnt_unack_losted = 0"
                 + ", cnt_ack_from_start = " + u(m_storAcked - 900 + ch) + ", cnt_add_from_start = " + u(m_storId - 900) + " }";
        p << "tracker_" + u(ch) + idx + " = { cnt_ack = " + u(m_ack + ch) + ", cnt_ack_realtime = " + u(m_ackRt)
                 + ", cnt_noack = " + u(m_noack) + ", cnt_connect = " + u(m_connects + ch) + " }";
    }
    p << "flag_sos" + idx + " = { off_on_counter = " + u(m_sosPress) + ", on_off_counter = " + u(m_sosPress)
             + ", state = 0 }";
    // After each press the state shows 1 for three cycles while on_off lags one behind; at cycle
    // 83 the counters are 1 and 0 with state 1, from cycle 86 both are 1 and state is 0.
    p << "flag_call_request" + idx + " = { off_on_counter = " + u(m_callPress) + ", on_off_counter = "
             + u(m_callPress > 0 ? m_callPress - (m_cycle % 83 < 3 ? 1 : 0) : 0) + ", state = "
             + (m_callPress > 0 && m_cycle % 83 < 3 ? "1" : "0") + " }";
    p << "Cpu usage: " + f1(m_cpu) + "% Cnt_tasks: " + QByteArray::number(17 + static_cast<int>(m_rng() % 3));
    // Used and free always add to the 2097152 total; used grows 4 per cycle and wraps every 1000
    // cycles.
    p << "Partition total/used/free: 2097152/" + u(409600 + m_cycle % 1000 * 4) + "/"
             + u(2097152 - 409600 - m_cycle % 1000 * 4) + ". Heap total/used/free: 65536/" + u(m_heapUsed) + "/"
             + u(65536 - m_heapUsed) + ". Heap free min: " + u(65536 - 60000);
    // Every tenth cycle ends with a server-link line carrying the acknowledgement count.
    if (m_cycle % 10 == 0)
        p << "[" + u(m_time - 1700000000) + ".500] gsm: link to server up, " + u(m_ack) + " records acknowledged";
}
