/*
 * Shows a GPS track taken from a telemetry tap as a chart. A 500 ms timer drains new fixes from
 * the tap into m_points, which is capped at kMaxPoints. A dirty flag defers redrawing until the
 * tab is visible. Redrawing thins the path, marks the last fix, and sets both axis ranges so that
 * a degree east and a degree north cover the same ground per pixel. Language changes and resizes
 * only mark the view dirty or queue a redraw. Export writes the collected points as GPX through a
 * QSaveFile, so a failed write leaves any existing file untouched.
 */
#include "logmonitor/trackview.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

using namespace QtCharts;

namespace {
// Polling period, in milliseconds, for draining the tap and redrawing when dirty.
constexpr int kRefreshMs = 500;
// Target number of path points per redraw; the integer stride keeps the actual count near this
// value rather than below it.
constexpr int kMaxDrawn = 5000;
} // namespace

cTrackView::cTrackView(cTelemetryTap *tap, QWidget *parent) : QWidget(parent), m_tap(tap)
{
    setObjectName(QStringLiteral("trackTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *row = new QHBoxLayout;
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("trackInfo"));
    m_export = new QPushButton(this);
    m_export->setObjectName(QStringLiteral("trackExportGpx"));
    row->addWidget(m_info, 1);
    row->addWidget(m_export);
    layout->addLayout(row);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_path = new QLineSeries(m_chart);
    m_here = new QScatterSeries(m_chart);
    m_here->setMarkerSize(12);
    m_here->setColor(Qt::red);
    m_chart->addSeries(m_path);
    m_chart->addSeries(m_here);
    m_lon = new QValueAxis(m_chart);
    m_lat = new QValueAxis(m_chart);
    m_lon->setLabelFormat(QStringLiteral("%.5f"));
    m_lat->setLabelFormat(QStringLiteral("%.5f"));
    m_chart->addAxis(m_lon, Qt::AlignBottom);
    m_chart->addAxis(m_lat, Qt::AlignLeft);
    // Both series are attached to the same axis pair, so the marker and the path share one
    // coordinate system.
    for (QXYSeries *s : {static_cast<QXYSeries *>(m_path), static_cast<QXYSeries *>(m_here)}) {
        s->attachAxis(m_lon);
        s->attachAxis(m_lat);
    }
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("trackChart"));
    layout->addWidget(m_view, 1);

    connect(m_export, &QPushButton::clicked, this, &cTrackView::exportGpx);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &cTrackView::refresh);
    m_timer->start();
    retranslate();
    redraw();
}

void cTrackView::retranslate()
{
    m_export->setText(tr("Export GPX..."));
    m_lon->setTitleText(tr("Longitude"));
    m_lat->setTitleText(tr("Latitude"));
    // Redraw rebuilds the translated summary line, so marking the view dirty retranslates it on
    // the next timer tick. The empty-track text is set here because redraw leaves m_info alone
    // when there are no points.
    m_dirty = true;
    if (m_points.isEmpty())
        m_info->setText(tr("No valid position yet"));
}

void cTrackView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void cTrackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dirty = true;
    // The redraw is queued with a zero timeout, so it runs after this resize event has been
    // handled rather than inside it.
    QTimer::singleShot(0, this, &cTrackView::redraw);
}

void cTrackView::clearData()
{
    // Points still buffered in the tap are thrown away too, so the next refresh cannot bring old
    // fixes back.
    m_tap->takeTrack();
    m_tap->clearSpeedState();
    m_points.clear();
    m_dirty = true;
    m_info->setText(tr("No valid position yet"));
    redraw();
}

void cTrackView::refresh()
{
    const QVector<sTrackPoint> fresh = m_tap->takeTrack();
    if (!fresh.isEmpty()) {
        m_points += fresh;
        // Keeps only the newest kMaxPoints. For example, 200,010 points lose their oldest 10.
        if (m_points.size() > kMaxPoints)
            m_points.remove(0, m_points.size() - kMaxPoints);
        m_dirty = true;
    }
    // While the tab is hidden the flag stays set, and the redraw happens on the first tick after
    // the tab becomes visible.
    if (m_dirty && isVisible())
        redraw();
}

QPair<double, double> cTrackView::scale() const
{
    const QRectF area = m_chart->plotArea();
    // Before the chart has been laid out the plot area is empty, and (0, 0) is returned instead of
    // dividing by zero.
    if (area.width() <= 0 || area.height() <= 0)
        return {0, 0};
    return {(m_lon->max() - m_lon->min()) / area.width(), (m_lat->max() - m_lat->min()) / area.height()};
}

void cTrackView::redraw()
{
    m_dirty = false;
    if (m_points.isEmpty()) {
        m_path->clear();
        m_here->clear();
        // With no fixes the axes show the whole globe: longitude -180..180 and latitude -90..90.
        m_lon->setRange(-180, 180);
        m_lat->setRange(-90, 90);
        return;
    }
    double minLon = m_points.first().lon, maxLon = minLon, minLat = m_points.first().lat, maxLat = minLat;
    for (const sTrackPoint &p : qAsConst(m_points)) {
        minLon = qMin(minLon, p.lon);
        maxLon = qMax(maxLon, p.lon);
        minLat = qMin(minLat, p.lat);
        maxLat = qMax(maxLat, p.lat);
    }
    // For example, 12,000 points give a stride of 2, so indices 0, 2, …, 11998 are drawn (6,000
    // points) and the last fix, 11999, is appended below.
    const int stride = qMax(1, int(m_points.size() / kMaxDrawn));
    QVector<QPointF> drawn;
    drawn.reserve(m_points.size() / stride + 2);
    for (int i = 0; i < m_points.size(); i += stride)
        drawn << QPointF(m_points.at(i).lon, m_points.at(i).lat);
    const sTrackPoint &last = m_points.last();
    // The last fix is added when the stride skipped it, so the path always ends at the red marker.
    if (drawn.last() != QPointF(last.lon, last.lat))
        drawn << QPointF(last.lon, last.lat);
    m_path->replace(drawn);
    m_here->replace(QVector<QPointF>{QPointF(last.lon, last.lat)});

    // One scale for both axes: a metre east looks as long as a metre north.
    const QRectF area = m_chart->plotArea();
    const double w = qMax(1.0, area.width()), h = qMax(1.0, area.height());
    const double midLat = (minLat + maxLat) / 2, midLon = (minLon + maxLon) / 2;
    // At latitude 60° the cosine is 0.5, so one degree of longitude counts as half a degree of
    // latitude. The 0.01 floor keeps the factor from reaching zero near the poles.
    const double k = qMax(0.01, std::cos(midLat * M_PI / 180.0));   // lon degrees -> lat degrees
    // A minimum span of 0.0005° gives a single fix or a stationary track a non-zero range. The
    // factor 1.1 adds a 10% margin.
    double spanLat = qMax(maxLat - minLat, 0.0005) * 1.1;
    double spanLon = qMax(maxLon - minLon, 0.0005) * 1.1;
    // Widens whichever axis is relatively shorter. Take w=800, h=400, k=0.5, spanLon=0.01 and
    // spanLat=0.001: 0.01·0.5/800 = 6.25e-6 is more than 0.001/400 = 2.5e-6, so spanLat becomes
    // 6.25e-6·400 = 0.0025.
    if (spanLon * k / w > spanLat / h)
        spanLat = spanLon * k / w * h;
    else
        spanLon = spanLat / h * w / k;
    m_lon->setRange(midLon - spanLon / 2, midLon + spanLon / 2);
    m_lat->setRange(midLat - spanLat / 2, midLat + spanLat / 2);
    // tm is taken as seconds since the epoch and is shown in local time.
    m_info->setText(tr("%1 fixes; last %2, %3 at %4, %5 satellites")
                        .arg(m_points.size())
                        .arg(last.lat, 0, 'f', 6)
                        .arg(last.lon, 0, 'f', 6)
                        .arg(QDateTime::fromSecsSinceEpoch(last.tm).toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")))
                        .arg(last.sat));
}

// Returns false with *error filled when opening, writing or committing fails. The target file is
// replaced only by a successful commit.
bool cTrackView::writeGpx(const QString &fileName, QString *error) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // On failure the QSaveFile is never committed, so its destructor discards the partial output.
    if (!::writeGpx(&file, m_points, QStringLiteral("VESKA Tools track"), error))
        return false;
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void cTrackView::exportGpx()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export track"), QString(), tr("GPX tracks (*.gpx)"));
    QString error;
    // A cancelled dialog returns an empty name, and then nothing is written.
    if (!name.isEmpty() && !writeGpx(name, &error))
        QMessageBox::warning(this, tr("Export track"), tr("Cannot write %1: %2").arg(name, error));
}
