/*
 * Implements three kit widgets: the vertical page tool bar, whose overflow button is enlarged
 * through a proxy style and found by Qt's internal object name; the spinner, which steps its
 * twelve strokes every 80 ms and paints nothing when stopped; and the message pop-up with an
 * optional bar and a Close button that hides it.
 */
#include "vkkit/closableprogress.h"
#include "vkkit/pageselector.h"
#include "vkkit/progressindicator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

namespace {
// The tool bar gives its overflow button a strip as thick as this metric:
// the default (about 12 pixels, less the style's padding) leaves a dot that
// nobody reads as "more pages".
class cSelectorStyle : public QProxyStyle
{
public:
    // Wraps a new instance of the application's current style, made from its name, so the tool bar
    // looks like the rest of the program apart from the one metric.
    cSelectorStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->objectName())) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ToolBarExtensionExtent)
            return 32;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
} // namespace

cPageSelector::cPageSelector(QWidget *parent) : QToolBar(parent)
{
    // setStyle does not take ownership of the style, so parenting it to the tool bar frees it
    // along with the tool bar.
    auto *style = new cSelectorStyle;
    style->setParent(this);
    setStyle(style);
    setOrientation(Qt::Vertical);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (QToolButton *more = overflowButton()) {
        more->setToolTip(tr("More pages"));
        more->setText(tr("More pages"));
        more->setIcon(QIcon::fromTheme(QStringLiteral("go-down"), this->style()->standardIcon(QStyle::SP_ArrowDown)));
    }
}

QToolButton *cPageSelector::overflowButton() const
{
    // The extension button is a child QToolBar creates itself. The lookup goes by Qt's internal
    // object name and gives null when no such child exists.
    return findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
}

bool cPageSelector::hasOverflow() const
{
    const QToolButton *more = overflowButton();
    // The tool bar shows the button only while some actions are hidden, so its visibility answers
    // the question.
    return more && more->isVisible();
}

cProgressIndicator::cProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to stop"));
}

void cProgressIndicator::setHideWhenStopped(bool hide)
{
    m_hideWhenStopped = hide;
    if (hide && !isAnimated())
        this->hide();
}

QSize cProgressIndicator::sizeHint() const { return QSize(24, 24); }

void cProgressIndicator::startProcess()
{
    // A second start keeps the running timer instead of adding another.
    if (!m_timerId)
        m_timerId = startTimer(80);
    show();
}

void cProgressIndicator::stopProcess()
{
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_hideWhenStopped)
        hide();
    update();
}

void cProgressIndicator::timerEvent(QTimerEvent *)
{
    // 30 degrees per 80 ms tick: a full turn every 12 ticks, 960 ms.
    m_angle = (m_angle + 30) % 360;
    update();
}

void cProgressIndicator::mouseReleaseEvent(QMouseEvent *e)
{
    // Counts only a release inside the widget, so dragging off before letting go cancels the
    // click.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()))
        emit stop();
}

void cProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!isAnimated())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const qreal outer = side / 2.0, inner = outer * 0.45;
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = palette().color(QPalette::Text);
        // Stroke i trails the head by i*30 degrees and fades: alpha 1.0 for i=0 down to about 0.22
        // for i=11.
        c.setAlphaF(1.0 - (i / 12.0) * 0.85);
        p.save();
        p.rotate(m_angle - i * 30);
        // The width is a tenth of the side, at least 2: 2.4 px at the 24 px hint.
        p.setPen(QPen(c, qMax(2.0, side / 10.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + 2));
        p.restore();
    }
}

cClosableProgress::cClosableProgress(QWidget *parent)
    : QFrame(parent), m_label(new QLabel(this)), m_bar(new QProgressBar(this)), m_close(new QPushButton(tr("Close"), this))
{
    setFrameShape(QFrame::StyledPanel);
    auto *l = new QHBoxLayout(this);
    m_label->setWordWrap(true);
    l->addWidget(m_label, 1);
    l->addWidget(m_bar);
    l->addWidget(m_close);
    m_bar->setRange(0, 100);
    m_bar->hide();
    connect(m_close, &QPushButton::clicked, this, [this] {
        hide();
        emit closed();
    });
}

void cClosableProgress::setText(const QString &text) { m_label->setText(text); }
QString cClosableProgress::text() const { return m_label->text(); }

void cClosableProgress::setProgress(int percent)
{
    // A negative value hides the bar, and values above 100 are shown as 100.
    m_bar->setVisible(percent >= 0);
    if (percent >= 0)
        m_bar->setValue(qMin(percent, 100));
}
