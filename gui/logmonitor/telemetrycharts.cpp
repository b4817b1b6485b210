/*
 * Builds the Charts tab: every 250 ms it takes the samples a cTelemetryTap has gathered, keeps
 * them per series, and plots the checked series against one shared local-time axis. Each series is
 * an entry of m_series, found by name through m_index. It owns a row of the list and, while
 * checked, a line and a value axis of its own. refresh appends and trims samples and then calls
 * redraw. redraw sets the time window, which follows the clock until a zoom or pan, and fills each
 * line with decimate's per-column extremes. The event filter turns the wheel, drags and keys into
 * zoom and pan, and the export methods write the picture or the kept samples of the shown series.
 */
#include "logmonitor/telemetrycharts.h"

#include "logmonitor/telemetrytap.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QRegularExpression>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

namespace {
// Period of the timer that calls refresh; paused or hidden charts still collect samples at this
// rate but skip the redraw.
constexpr int kRefreshMs = 250;
// Samples older than this are dropped whatever the window shows.
constexpr qint64 kKeepMs = 60 * 60 * 1000;
} // namespace

// Layout: the series list, minutes spin box and four buttons in a side column, with the chart view
// taking the remaining width.
cTelemetryCharts::cTelemetryCharts(cTelemetryTap *tap, QWidget *parent) : QWidget(parent), m_tap(tap)
{
    setObjectName(QStringLiteral("chartsTab"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto *side = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("seriesList"));
    m_list->setMaximumWidth(200);
    side->addWidget(m_list, 1);
    auto *minutesRow = new QHBoxLayout;
    m_minutesLabel = new QLabel(this);
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("chartMinutes"));
    // The window width in minutes; redraw turns it into milliseconds when following the time.
    m_minutes->setRange(1, 60);
    m_minutes->setValue(5);
    minutesRow->addWidget(m_minutesLabel);
    minutesRow->addWidget(m_minutes);
    side->addLayout(minutesRow);
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("chartPause"));
    m_pause->setCheckable(true);
    m_live = new QPushButton(this);
    m_live->setObjectName(QStringLiteral("chartLive"));
    m_png = new QPushButton(this);
    m_png->setObjectName(QStringLiteral("chartExportPng"));
    m_csv = new QPushButton(this);
    m_csv->setObjectName(QStringLiteral("chartExportCsv"));
    for (QPushButton *b : {m_pause, m_live, m_png, m_csv})
        side->addWidget(b);
    layout->addLayout(side);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_time = new QDateTimeAxis;
    // Local time of this computer, when the lines arrived.
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    // Seven ticks keep the HH:mm:ss labels readable on a typical plot width.
    m_time->setTickCount(7);
    m_time->setTitleVisible(true);
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chartView"));
    // Antialiasing off keeps the cost of painting many one-pixel segments low.
    m_view->setRenderHint(QPainter::Antialiasing, false);
    // Strong focus lets the view receive the arrow and plus/minus keys handled in eventFilter.
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Mouse events arrive at the viewport and key events at the view itself, so both need the
    // filter.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    layout->addWidget(m_view, 1);

    connect(m_list, &QListWidget::itemChanged, this, &cTelemetryCharts::itemChanged);
    // Unpausing redraws at once instead of waiting for the next timer tick.
    connect(m_pause, &QPushButton::toggled, this, [this](bool) { redraw(); });
    connect(m_live, &QPushButton::clicked, this, &cTelemetryCharts::followTime);
    connect(m_png, &QPushButton::clicked, this, &cTelemetryCharts::exportPng);
    connect(m_csv, &QPushButton::clicked, this, &cTelemetryCharts::exportCsv);
    // Changing the width re-enables following, so the new number of minutes ends at the current
    // time.
    connect(m_minutes, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { followTime(); });

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &cTelemetryCharts::refresh);
    // retranslate runs last because it reads shownSeries and the widgets created above.
    m_timer->start();
    retranslate();
}

// Sets every user-visible text; called from the constructor and again on each LanguageChange.
void cTelemetryCharts::retranslate()
{
    m_minutesLabel->setText(tr("Minutes:"));
    m_pause->setText(tr("Pause"));
    m_pause->setToolTip(tr("Freeze the charts; data is still collected"));
    m_live->setText(tr("Live"));
    m_live->setToolTip(tr("Show the last minutes again after zooming or panning"));
    m_png->setText(tr("Export PNG..."));
    m_csv->setText(tr("Export CSV..."));
    m_list->setToolTip(tr("Series seen in the log; check one to plot it"));
    m_view->setToolTip(tr("Wheel: zoom the time; drag or arrow keys: pan"));
    m_time->setTitleText(tr("Local time"));
    // The hint title shows only while nothing is plotted; itemChanged keeps it in step when series
    // are checked or unchecked.
    m_chart->setTitle(shownSeries().isEmpty() ? tr("Check a series on the left to plot it") : QString());
}

void cTelemetryCharts::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Returns the entry for a name, creating it on first use. A new entry is appended to m_series with
// its index stored in m_index, and gets an unchecked list row placed by sortKey. The reference is
// only good until the next append, since QVector may move its elements.
cTelemetryCharts::sSeries &cTelemetryCharts::series(const QString &name)
{
    auto it = m_index.constFind(name);
    if (it != m_index.constEnd())
        return m_series[it.value()];
    // The index is the position the append below is about to fill.
    m_index.insert(name, m_series.size());
    m_series.append(sSeries());
    sSeries &s = m_series.last();
    s.name = name;
    const QString unit = cTelemetryTap::seriesUnit(name);
    // The row text carries the unit when the tap knows one, and the plain name goes in UserRole so
    // itemChanged can map the row back.
    s.item = new QListWidgetItem(unit.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, unit));
    s.item->setData(Qt::UserRole, name);
    s.item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    s.item->setCheckState(Qt::Unchecked);
    // The key is stored on the item so that later insertions compare against it without
    // recomputing the key of every row.
    s.item->setData(Qt::UserRole + 1, sortKey(name));
    // The blocker keeps list signals from reaching itemChanged while the row is inserted.
    const QSignalBlocker block(m_list);
    int row = 0;
    // Linear scan for the first row whose key sorts after the new one; equal keys go after the
    // existing rows.
    while (row < m_list->count() && m_list->item(row)->data(Qt::UserRole + 1).toString() < sortKey(name))
        ++row;
    m_list->insertItem(row, s.item);
    return s;
}

// Returns "rank:numbers". Digits are replaced by N to find the name's template in the catalogue,
// and each number is appended zero-padded to five places. A name not in the catalogue ranks 999,
// so it sorts after every listed template.
QString cTelemetryCharts::sortKey(const QString &name)
{
    const QStringList catalogue = cTelemetryTap::seriesCatalogue();
    QString t = name, numbers;
    // "fuel2_10_can": template fuelN_N_can, channels 2 and 10 in number order.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    auto it = digits.globalMatch(name);
    while (it.hasNext())
        numbers += QStringLiteral("%1.").arg(it.next().captured().toInt(), 5, 10, QLatin1Char('0'));
    t.replace(digits, QStringLiteral("N"));
    const int rank = catalogue.indexOf(t);
    // If fuelN_N_can stood at index 7, fuel2_10_can would get "007:00002.00010.".
    return QStringLiteral("%1:%2").arg(rank < 0 ? 999 : rank, 3, 10, QLatin1Char('0')).arg(numbers);
}

void cTelemetryCharts::showSeries(const QString &name, bool shown)
{
    sSeries &s = series(name);
    // setCheckState emits itemChanged only when the state actually changes, so showing an already
    // shown series does nothing.
    s.item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);   // itemChanged does the rest
}

// A series counts as shown when it has a line, and the order is that of m_series, which is the
// order of first appearance rather than the list order.
QStringList cTelemetryCharts::shownSeries() const
{
    QStringList out;
    for (const sSeries &s : m_series)
        if (s.line)
            out << s.name;
    return out;
}

int cTelemetryCharts::drawnPoints(const QString &name) const
{
    // Unknown names and unplotted series both give 0.
    const int i = m_index.value(name, -1);
    return i >= 0 && m_series.at(i).line ? m_series.at(i).line->count() : 0;
}

QVector<QPointF> cTelemetryCharts::samples(const QString &name) const
{
    const int i = m_index.value(name, -1);
    // Returns a copy of all kept samples, including those outside the current window.
    return i >= 0 ? m_series.at(i).points : QVector<QPointF>();
}

int cTelemetryCharts::minutes() const
{
    return m_minutes->value();
}

void cTelemetryCharts::setMinutes(int minutes)
{
    m_minutes->setValue(minutes);
}

bool cTelemetryCharts::isPaused() const
{
    return m_pause->isChecked();
}

void cTelemetryCharts::setPaused(bool paused)
{
    m_pause->setChecked(paused);
}

// Creates or removes the line and its axis to match the row's check state, then updates the hint
// title and redraws. Both branches check the current state of line, so a repeated signal with the
// same state changes nothing.
void cTelemetryCharts::itemChanged(QListWidgetItem *item)
{
    const QString name = item->data(Qt::UserRole).toString();
    sSeries &s = series(name);
    const bool shown = item->checkState() == Qt::Checked;
    if (shown && !s.line) {
        // The line and axis are parented to the chart here; once removed from the chart they are
        // deleted explicitly below.
        s.line = new QLineSeries(m_chart);
        s.line->setName(item->text());
        s.line->setUseOpenGL(false);
        m_chart->addSeries(s.line);
        // One pixel wide: a wider pen makes the painter outline every segment
        // as a polygon, most of the page's work while the stream runs; a
        // one-pixel line is drawn directly.
        QPen pen = s.line->pen();
        pen.setWidth(1);
        s.line->setPen(pen);
        s.axis = new QValueAxis(m_chart);
        // Each series keeps its own scale (millivolts beside percent); the
        // axes alternate sides and take the colour of their line.
        const int shownCount = shownSeries().size();
        // shownCount already includes the line just created, so the first plotted series gets a
        // right-hand axis, the second a left-hand one, and so on.
        m_chart->addAxis(s.axis, shownCount % 2 ? Qt::AlignRight : Qt::AlignLeft);
        s.line->attachAxis(m_time);
        s.line->attachAxis(s.axis);
        s.axis->setLinePenColor(s.line->pen().color());
        s.axis->setLabelsColor(s.line->pen().color());
    } else if (!shown && s.line) {
        // Removing from the chart hands the series and axis back to the caller, which is why they
        // are deleted right after.
        m_chart->removeSeries(s.line);
        m_chart->removeAxis(s.axis);
        delete s.line;
        delete s.axis;
        s.line = nullptr;
        s.axis = nullptr;
    }
    // The title is updated before redraw so the next frame already shows or hides the hint.
    m_chart->setTitle(shownSeries().isEmpty() ? tr("Check a series on the left to plot it") : QString());
    redraw();
}

// Empties the kept and drawn points but keeps the series and their list rows.
void cTelemetryCharts::clearData()
{
    for (sSeries &s : m_series) {
        s.points.clear();
        if (s.line)
            s.line->clear();
    }
    // Discards what the tap gathered before the clear, so the next refresh cannot bring the old
    // samples back.
    m_tap->takeSamples();
}

// Appends the tap's new samples to their series, trims only the series that got new samples, and
// redraws unless paused or hidden.
void cTelemetryCharts::refresh()
{
    const QVector<sTelemetrySample> fresh = m_tap->takeSamples();
    if (!fresh.isEmpty()) {
        const QStringList names = m_tap->seriesNames();
        // Indexes, not pointers: a new series may move the others in memory.
        QVector<int> byId(names.size(), -1);
        // byId maps the tap's series number to the index in m_series, so a name is looked up once
        // per batch rather than once per sample.
        for (const sTelemetrySample &smp : fresh) {
            // Samples whose series number has no name in the tap are skipped.
            if (smp.series < 0 || smp.series >= names.size())
                continue;
            int &i = byId[smp.series];
            if (i < 0) {
                // series() may append to m_series, so only the index is kept afterwards.
                series(names.at(smp.series));
                i = m_index.value(names.at(smp.series));
            }
            m_series[i].points.append(QPointF(double(smp.t), smp.value));
        }
        // Cut-off time for kKeepMs; samples with an x below it are dropped first.
        const double oldest = double(QDateTime::currentMSecsSinceEpoch() - kKeepMs);
        for (int i : qAsConst(byId)) {
            if (i < 0)
                continue;
            QVector<QPointF> &points = m_series[i].points;
            int drop = 0;
            while (drop < points.size() && points.at(drop).x() < oldest)
                ++drop;
            // The size cap applies on top of the age limit: with 60500 recent points the drop
            // becomes 500, leaving kMaxSamples.
            drop = qMax(drop, points.size() - kMaxSamples);
            if (drop > 0)
                points.remove(0, drop);
        }
    }
    // Samples keep arriving while paused; the view simply is not updated.
    if (!isPaused() && isVisible())
        redraw();
}

// Handles the Live button: back to following the clock, unpaused, and redrawn.
void cTelemetryCharts::followTime()
{
    m_follow = true;
    // If the button was checked, its toggled signal also triggers a redraw.
    m_pause->setChecked(false);
    redraw();
}

// Narrows or widens the window around its middle. For example, 0..60000 ms with factor 1.25 gives
// half = 24000 and a window of 6000..54000.
void cTelemetryCharts::zoom(double factor)
{
    // Does nothing before the first redraw has set a window, or for a non-positive factor.
    if (m_viewTo <= m_viewFrom || factor <= 0)
        return;
    m_follow = false;
    const qint64 mid = (m_viewFrom + m_viewTo) / 2;
    // The half width never goes below 500 ms, so zooming in stops at a one-second window.
    const qint64 half = qMax<qint64>(500, qint64((m_viewTo - m_viewFrom) / 2 / factor));
    m_viewFrom = mid - half;
    m_viewTo = mid + half;
    redraw();
}

void cTelemetryCharts::redraw()
{
    // While paused the window stays where it was even if following is on.
    if (m_follow && !isPaused()) {
        m_viewTo = QDateTime::currentMSecsSinceEpoch();
        m_viewFrom = m_viewTo - qint64(m_minutes->value()) * 60 * 1000;
    }
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(m_viewFrom), QDateTime::fromMSecsSinceEpoch(m_viewTo));
    // Column count for decimation is the plot width in pixels, with 50 as the floor when the plot
    // area has no size yet.
    const int columns = qMax(50, int(m_chart->plotArea().width()));
    for (sSeries &s : m_series) {
        if (!s.line)
            continue;
        const QVector<QPointF> drawn = decimate(s.points, double(m_viewFrom), double(m_viewTo), columns);
        s.line->replace(drawn);
        // The extremes of what is shown are among the drawn points.
        const bool any = !drawn.isEmpty();
        // Only the drawn points are scanned; decimation keeps each column's extremes, so the axis
        // still fits every visible peak.
        double lo = any ? drawn.first().y() : 0, hi = lo;
        for (const QPointF &p : drawn) {
            lo = qMin(lo, p.y());
            hi = qMax(hi, p.y());
        }
        if (any) {
            // Padding adds 5% of the range above and below. A flat line gets a pad of 5% of its
            // value with at least 1, so 42 gives 39.9..44.1 and 0 gives -1..1.
            const double pad = hi > lo ? (hi - lo) * 0.05 : qMax(1.0, std::fabs(hi) * 0.05);
            s.axis->setRange(lo - pad, hi + pad);
        }
    }
}

// Requires points sorted by x, which is the order refresh appends them in. Each column emits one
// point when a single sample is both its low and its high, otherwise two. For from 0, to 1000 and
// 300 columns, x = 500 falls in column 150.
QVector<QPointF> cTelemetryCharts::decimate(const QVector<QPointF> &points, double from, double to, int columns)
{
    // The samples in [from, to], then at most the lowest and the highest
    // point of each pixel column, in time order: every peak stays, and the
    // cost of drawing depends on the width, not on how fast samples arrive.
    const auto first = std::lower_bound(points.cbegin(), points.cend(), from,
                                        [](const QPointF &p, double x) { return p.x() < x; });
    // upper_bound includes samples exactly at to; they would compute column 300 and are clamped to
    // 299 below.
    const auto last = std::upper_bound(first, points.cend(), to, [](double x, const QPointF &p) { return x < p.x(); });
    columns = qMax(1, columns);
    // A window of zero width is treated as 1 so the column arithmetic never divides by zero.
    const double span = qMax(1.0, to - from);
    QVector<QPointF> drawn;
    // The result never exceeds the samples in range or two per column, so this reserve is enough.
    drawn.reserve(qMin(int(last - first), columns * 2));
    int column = -1;
    const QPointF *low = nullptr, *high = nullptr;
    // Flushes the column being collected, putting low and high in time order; it does nothing
    // before the first sample.
    auto emitColumn = [&] {
        if (column < 0)
            return;
        if (low == high)
            drawn << *low;
        else if (low->x() <= high->x())
            drawn << *low << *high;
        else
            drawn << *high << *low;
    };
    for (auto it = first; it != last; ++it) {
        // Samples are sorted, so column numbers only grow and each column is collected in one run.
        const int c = qMin(columns - 1, int((it->x() - from) / span * columns));
        if (c != column) {
            emitColumn();
            column = c;
            low = high = &*it;
        } else if (it->y() < low->y()) {
            low = &*it;
        } else if (it->y() > high->y()) {
            high = &*it;
        }
    }
    // The last column has no following sample to flush it.
    emitColumn();
    return drawn;
}

int cTelemetryCharts::lineWidth(const QString &name) const
{
    const int i = m_index.value(name, -1);
    return i >= 0 && m_series.at(i).line ? m_series.at(i).line->pen().width() : 0;
}

// Handles the wheel on either watched object, dragging in the viewport, and keys on the view
// itself. Handled events return true so the chart view does not also process them.
bool cTelemetryCharts::eventFilter(QObject *watched, QEvent *event)
{
    // span is read once, so a pan inside this event shifts by a fraction of the window as it was
    // when the event arrived.
    const qint64 span = m_viewTo - m_viewFrom;
    auto pan = [&](double fraction) {
        m_follow = false;
        const qint64 d = qint64(span * fraction);
        m_viewFrom += d;
        m_viewTo += d;
        redraw();
    };
    // Wheel up zooms in by 1.25 and wheel down zooms out by 0.8.
    if (event->type() == QEvent::Wheel) {
        const auto *w = static_cast<QWheelEvent *>(event);
        zoom(w->angleDelta().y() > 0 ? 1.25 : 0.8);
        return true;
    }
    // Any mouse button starts a drag; the release ends it.
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragFrom = static_cast<QMouseEvent *>(event)->pos();
            m_dragging = true;
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragging) {
            const QPoint p = static_cast<QMouseEvent *>(event)->pos();
            const double width = qMax(1.0, m_chart->plotArea().width());
            // Negated so the data follows the cursor: on a 600-pixel plot, a 60-pixel drag to the
            // right gives -0.1 and shows times 10% of the window earlier.
            pan(-(p.x() - m_dragFrom.x()) / width);
            m_dragFrom = p;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
            return true;
        }
    }
    // Left and Right pan by a tenth of the window; plus and minus zoom like the wheel.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            pan(key == Qt::Key_Left ? -0.1 : 0.1);
            return true;
        }
        if (key == Qt::Key_Plus || key == Qt::Key_Minus) {
            zoom(key == Qt::Key_Plus ? 1.25 : 0.8);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds "device — series — start to end", with the start as a full date and time and the end as
// time only; the device part is left out when no name was set.
QString cTelemetryCharts::exportTitle() const
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString span = tr("%1 to %2").arg(QDateTime::fromMSecsSinceEpoch(m_viewFrom).toString(format),
                                             QDateTime::fromMSecsSinceEpoch(m_viewTo).toString(QStringLiteral("HH:mm:ss")));
    QStringList parts;
    if (!m_deviceName.isEmpty())
        parts << m_deviceName;
    parts << shownSeries().join(QStringLiteral(", ")) << span;
    return parts.join(QStringLiteral(" \u2014 "));
}

// Puts the export title on the chart only for the grab, then restores the previous title,
// including the hint.
bool cTelemetryCharts::savePng(const QString &fileName)
{
    const QString before = m_chart->title();
    m_chart->setTitle(exportTitle());
    const bool ok = m_view->grab().save(fileName, "PNG");
    m_chart->setTitle(before);
    return ok;
}

// Writes every kept sample of the shown series, not only the visible window, as time,series,value
// rows in UTF-8. error receives the reason on failure.
bool cTelemetryCharts::writeCsv(const QString &fileName, QString *error) const
{
    // QSaveFile writes to a temporary file, and the target is replaced only by a successful
    // commit.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "time,series,value\n";
    for (const sSeries &s : m_series) {
        if (!s.line)
            continue;
        for (const QPointF &p : s.points)
            out << QDateTime::fromMSecsSinceEpoch(qint64(p.x())).toString(Qt::ISODateWithMs) << ',' << s.name << ','
                << csvNumber(p.y()) << '\n';
    }
    out.flush();
    // A stream error or a failed commit leaves the target as it was.
    if (out.status() != QTextStream::Ok || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// An empty name means the dialog was cancelled, so nothing is written.
void cTelemetryCharts::exportPng()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export chart"), QString(), tr("PNG images (*.png)"));
    if (!name.isEmpty() && !savePng(name))
        QMessageBox::warning(this, tr("Export chart"), tr("Cannot write %1").arg(name));
}

// The reason from writeCsv is shown next to the file name.
void cTelemetryCharts::exportCsv()
{
    const QString name =
        QFileDialog::getSaveFileName(this, tr("Export chart data"), QString(), tr("CSV files (*.csv)"));
    QString error;
    if (!name.isEmpty() && !writeCsv(name, &error))
        QMessageBox::warning(this, tr("Export chart data"), tr("Cannot write %1: %2").arg(name, error));
}
