#include "vbx/basegroup.h"

#include "vbx/valuebrowser.h"

TBaseGroup::TBaseGroup(TValueBrowser *browser, const QString &name, const QString &sectionName, bool light, int page)
    : TBaseItem(browser, page), m_sectionName(sectionName), m_light(light)
{
    setText(0, name);
    // A section row is neither selectable nor editable.
    setFlags(Qt::ItemIsEnabled);
    QFont f = font(0);
    f.setBold(true);
    setFont(0, f);
}

void TBaseGroup::setup()
{
    TBaseItem::setup();
    // A section title is no name of a value: it uses the whole row, so a long
    // one is not cut at the name column.
    setFirstColumnSpanned(true);
    applyColors();
}

void TBaseGroup::applyColors()
{
    if (!m_browser)
        return;
    const QColor dark = m_browser->palette().color(QPalette::Dark);
    const QColor back = m_light ? dark.darker(80) : dark;
    const QColor text = m_light ? dark.darker(200) : m_browser->palette().color(QPalette::Light);
    for (int c = 0; c < 2; ++c) {
        setBackground(c, back);
        setForeground(c, text);
    }
}

void TBaseGroup::writeDataSet(QSettings &settings)
{
    if (!m_sectionName.isEmpty() && m_browser)
        m_browser->beginSection(settings, m_sectionName);
    TBaseItem::writeDataSet(settings);
}

void TBaseGroup::readDataSet(QSettings &settings)
{
    if (!m_sectionName.isEmpty() && m_browser)
        m_browser->beginSection(settings, m_sectionName);
    TBaseItem::readDataSet(settings);
}
