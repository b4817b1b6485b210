#pragma once
// cTrackView: the "Track" tab. Draws the valid navigation fixes as a path
// with the current position marked, at one scale on both axes (longitude
// degrees shortened by the cosine of the latitude, so the shape is true),
// and exports the track as GPX 1.1.
#include "vkgui_global.h"

#include "logmonitor/telemetrytap.h"

#include <QVector>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
namespace QtCharts {
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
}

class VKGUI_EXPORT cTrackView : public QWidget
{
    Q_OBJECT
public:
    explicit cTrackView(cTelemetryTap *tap, QWidget *parent = nullptr);

    void refresh();
    void clearData();
    const QVector<sTrackPoint> &points() const { return m_points; }
    bool writeGpx(const QString &fileName, QString *error) const;
    // Degrees per pixel on the two axes, as drawn (tests: equal aspect).
    QPair<double, double> scale() const;

    static constexpr int kMaxPoints = 200000;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void redraw();
    void exportGpx();

    cTelemetryTap *m_tap;
    QVector<sTrackPoint> m_points;
    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QChartView *m_view = nullptr;
    QtCharts::QLineSeries *m_path = nullptr;
    QtCharts::QScatterSeries *m_here = nullptr;
    QtCharts::QValueAxis *m_lon = nullptr;
    QtCharts::QValueAxis *m_lat = nullptr;
    QLabel *m_info = nullptr;
    QPushButton *m_export = nullptr;
    QTimer *m_timer = nullptr;
    bool m_dirty = false;
};
