#pragma once
// cTelemetryCharts: the "Charts" tab. Plots the series the telemetry tap
// gathers over the last minutes, live; the user picks series, pauses, zooms
// (rubber band, wheel) and pans (drag with the right button, arrow keys),
// and exports the picture as PNG and the data as CSV. Drawing is decimated
// to two points per pixel column and lines are one pixel wide, so its cost
// stays small and does not grow with the line rate.
#include "vkgui_global.h"

#include <QHash>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTimer;
class cTelemetryTap;
namespace QtCharts {
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
}

class VKGUI_EXPORT cTelemetryCharts : public QWidget
{
    Q_OBJECT
public:
    explicit cTelemetryCharts(cTelemetryTap *tap, QWidget *parent = nullptr);

    // Takes what the tap gathered and redraws (also run by a timer).
    void refresh();
    void clearData();
    // Checks or unchecks a series by name (it is added when unknown yet).
    void showSeries(const QString &name, bool shown);
    QStringList shownSeries() const;
    // Points drawn for a series now (after decimation); tests and the bench.
    int drawnPoints(const QString &name) const;
    // Samples kept for a series.
    QVector<QPointF> samples(const QString &name) const;
    // Width in pixels of a plotted series' line (0 when not plotted).
    int lineWidth(const QString &name) const;
    // What is drawn of the samples between from and to (x, ascending) on a
    // plot `columns` pixels wide: the lowest and highest sample of each
    // pixel column, in time order.
    static QVector<QPointF> decimate(const QVector<QPointF> &points, double from, double to, int columns);
    bool writeCsv(const QString &fileName, QString *error) const;
    // The picture with a title naming the device, the series and the time
    // span shown, so that a saved file says what it is.
    bool savePng(const QString &fileName);
    QString exportTitle() const;
    // The device the data comes from (named in exported pictures).
    void setDeviceName(const QString &name) { m_deviceName = name; }
    bool isPaused() const;
    void setPaused(bool paused);
    // Zooms the time axis in (factor > 1) or out; stops following the time.
    void zoom(double factor);
    int minutes() const;
    void setMinutes(int minutes);

    // Per series: an hour of a record a second with room to spare, a few
    // minutes at thousands of lines a second; memory stays a few MiB.
    static constexpr int kMaxSamples = 60000;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct sSeries
    {
        QString name;
        QVector<QPointF> points;   // x: ms since the epoch
        QtCharts::QLineSeries *line = nullptr;
        QtCharts::QValueAxis *axis = nullptr;
        QListWidgetItem *item = nullptr;
    };

    void retranslate();
    sSeries &series(const QString &name);
    // Where a series sits in the list: the order of the catalogue (speed,
    // satellites, ..., supply voltages, inputs by channel), not of arrival.
    static QString sortKey(const QString &name);
    void itemChanged(QListWidgetItem *item);
    void redraw();
    void exportPng();
    void exportCsv();
    void followTime();
    QString m_deviceName;

    cTelemetryTap *m_tap;
    QHash<QString, int> m_index;
    QVector<sSeries> m_series;
    QListWidget *m_list = nullptr;
    QSpinBox *m_minutes = nullptr;
    QLabel *m_minutesLabel = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_live = nullptr;
    QPushButton *m_png = nullptr;
    QPushButton *m_csv = nullptr;
    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QChartView *m_view = nullptr;
    QtCharts::QDateTimeAxis *m_time = nullptr;
    QTimer *m_timer = nullptr;
    bool m_follow = true;   // the time axis shows the last minutes
    qint64 m_viewFrom = 0, m_viewTo = 0;
    QPoint m_dragFrom;
    bool m_dragging = false;
};
