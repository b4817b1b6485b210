#include "mainwindow/pluginsettingsdialog.h"
#include "ui_pluginsettingsdialog.h"

#include "plughost/plughost.h"
#include "vbx/basegroup.h"
#include "vbx/listvalues.h"
#include "vbx/numbervalues.h"
#include "vbx/textvalues.h"
#include "vbx/validators.h"
#include "vbx/valuebrowser.h"
#include "vkbase/text1251.h"

#include <QFontMetrics>
#include <QSet>
#include <QSettings>

#include <cfloat>

namespace {
enum { KindInteger = 0, KindReal = 1, KindText = 2, KindBool = 3 };
}

cPluginSettingsDialog::cPluginSettingsDialog(QWidget *parent, iPlughost *host)
    : QDialog(parent), ui(new Ui::cPluginSettingsDialog), m_host(host)
{
    ui->setupUi(this);
    setWindowTitle(tr("[*] Plugin settings"));
    ui->okBtn->setText(tr("OK"));
    ui->cancelBtn->setText(tr("Cancel"));
    m_browser = new TValueBrowser(this);
    m_browser->setObjectName(QStringLiteral("pluginSettings"));
    ui->settingsLayout->addWidget(m_browser);
    // Reals keep the shortest text that reads back exactly: no digits are lost.
    m_realValidator = new TDoubleValidator(-DBL_MAX, DBL_MAX, -1, this);

    connect(m_browser, &TValueBrowser::ItemChanged, this, &cPluginSettingsDialog::itemChanged);
    connect(m_browser, QOverload<QString, TBaseItem *, QString>::of(&TValueBrowser::HintChanged), this,
            [this](const QString &hint, TBaseItem *item, const QString &name) {
                ui->hintLabel->setText(hint);
                emit hintChanged(hint, item, name);
                emit hintChanged(hint, item);
                emit hintChanged(hint);
            });
    connect(ui->okBtn, &QPushButton::pressed, this, &cPluginSettingsDialog::accept);
    connect(ui->cancelBtn, &QPushButton::pressed, this, &QDialog::reject);
}

cPluginSettingsDialog::~cPluginSettingsDialog()
{
    delete ui;
}

iPlughost *cPluginSettingsDialog::host() const
{
    return m_host ? m_host : pm::get(false);
}

QList<TBaseValue *> cPluginSettingsDialog::values() const
{
    QList<TBaseValue *> list;
    for (const auto &v : m_values)
        list.append(v.first);
    return list;
}

int cPluginSettingsDialog::exec()
{
    return QDialog::exec();
}

void cPluginSettingsDialog::clear()
{
    m_values.clear();
    m_browser->clear();
    ui->hintLabel->clear();
    setWindowModified(false);
}

void cPluginSettingsDialog::buildSettingsLayout()
{
    clear();
    iPlughost *pm = host();
    if (!pm)
        return;
    for (const QString &name : pm->pluginNames()) {
        QSettings *store = pm->pluginSettings(name);
        const int count = pm->settingsCount(name);
        const _vk_setting_desc_t *descriptors = pm->settingsDescriptors(name);
        if (!store || count <= 0 || !descriptors)
            continue;
        QString title = pm->pluginTitle(name);
        if (title.isEmpty())
            title = name;
        TBaseGroup *group = m_browser->addGroup(title, name);
        group->setToolTip(0, tr("Settings of the plug-in \"%1\"").arg(name));
        // The section row spans the grid; the grid is as wide as the longest
        // plug-in title needs (within reason), so none is cut.
        const int titleWidth = QFontMetrics(group->font(0)).horizontalAdvance(title) + 4 * m_browser->indentation();
        m_browser->setMinimumWidth(qMax(m_browser->minimumWidth(), qMin(titleWidth, 1000)));

        for (int i = 0; i < count; ++i) {
            const _vk_setting_desc_t &d = descriptors[i];
            const QString key = vk::fromLocal8(d.key);
            const QString hint = vk::fromLocal8(d.hint);
            if (key.isEmpty())
                continue;
            TBaseValue *value = nullptr;
            switch (d.kind) {
            case KindInteger:
                value = m_browser->addInt(0, key, hint, key, nullptr, LT_None, &s_IntValidator);
                break;
            case KindReal:
                value = m_browser->addReal(0, key, hint, key, nullptr, LT_None, m_realValidator);
                break;
            case KindText:
                value = m_browser->addText(0, key, hint, key);
                break;
            case KindBool:
                value = m_browser->addBool(0, key, hint, key);
                break;
            default:
                continue;
            }
            if (!value)
                continue;
            // A key the store does not hold yet shows what the plug-in uses
            // instead: its descriptor's default.
            QVariant stored = store->value(key);
            if (!stored.isValid() || stored.toString().isEmpty())
                stored = d.kind == KindText ? QVariant(vk::fromLocal8(d.def_text)) : QVariant(d.def_value);
            value->allowSpecials(false);
            value->setToolTip(0, hint);
            value->setValue(stored);
            m_values.append(qMakePair(value, store));
        }
    }
    // What was read is the reference the changed marks compare against.
    m_browser->storeSet(false);
    setWindowModified(false);
}

void cPluginSettingsDialog::itemChanged(TBaseItem *)
{
    setWindowModified(true);
}

void cPluginSettingsDialog::accept()
{
    QSet<QSettings *> stores;
    for (const auto &entry : m_values) {
        TBaseValue *value = entry.first;
        // Only what the user changed is written: a row shows its stored text
        // through its kind ("3000000000" as the largest int, "12.7" as 13), and
        // writing an untouched row back would replace the stored value with that.
        // A row that could not read its stored text shows "Bad Value": leave the store as it was.
        if (!value->valueChanged() || value->isSpecial())
            continue;
        entry.second->setValue(value->properyName(), value->variant());
        stores.insert(entry.second);
    }
    for (QSettings *s : stores)
        s->sync();
    setWindowModified(false);
    QDialog::accept();
}
