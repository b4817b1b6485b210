/*
 * Declares the "State" panel widget: its public slots each take one reading and keep it in the
 * form tables or key-sorted lists until clearData empties them.
 */
#pragma once
// cStatWidget, the "State" panel: navigation, GSM and CAN values in fixed
// tables and the per-channel inputs in sorted growing lists.
#include "vkgui_global.h"

#include <QWidget>

#include <memory>

namespace Ui {
class cStatWidget;
}
class QStandardItemModel;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;

class VKGUI_EXPORT cStatWidget : public QWidget
{
    Q_OBJECT
public:
    explicit cStatWidget(QWidget *parent = nullptr);
    ~cStatWidget() override;

    // Raw navigation values (milliarcseconds) are shown in engineering mode.
    bool showsRawValues() const { return m_rawValues; }
    // Shows or hides the two raw coordinate rows and refits the navigation table's minimum height;
    // the constructor sets it from the command line.
    void setShowRawValues(bool on);

    // The input state text of a digital input value.
    static QString dinStateText(quint8 val);

public slots:
    void clearData();
    void nav(quint32 tm, qint32 lon, qint32 lat, qint32 alt, quint8 sat, bool valid);
    void gsm(QString net, quint8 csq, quint8 state);
    void canLog(quint16 rpm, quint16 flevel, qint16 temp, quint32 uptime, quint32 fconall, quint32 odometer);
    void ain(quint8 num, quint32 val);
    void din(quint8 num, quint8 val);
    void fuel(quint8 num, qreal val, quint32 t);
    void canain(quint8 num, quint32 val);
    void candin(quint8 num, quint8 val);
    void canfuel(quint8 num, quint8 chanel, qreal val, quint32 t);
    void vin(quint32 val);
    void extvin(quint32 val);
    void vscap(quint32 val);
    void counter(quint8 num, quint32 val);
    void cancounter(quint8 num, quint32 val);
    void fmeter(quint8 num, quint32 val);

protected:
    void changeEvent(QEvent *e) override;

private:
    // One growing list: the form's view, the two-column key/value model it shows, and the proxy
    // between them that keeps rows sorted by key; setupList fills all three.
    struct sList
    {
        QTableView *view = nullptr;
        QStandardItemModel *model = nullptr;
        QSortFilterProxyModel *proxy = nullptr;
    };
    void setupList(sList &list, QTableView *view);
    void clearList(sList &list);
    static void setValue(sList &list, const QString &key, const QString &value);
    static void fitRows(QTableWidget *table);
    static void setCell(QTableWidget *table, int row, const QString &value);
    static QString fuelText(qreal val, quint32 t);

    std::unique_ptr<Ui::cStatWidget> ui;
    // Also decides whether nav writes the raw coordinate rows at all.
    bool m_rawValues = false;
    sList m_power, m_ain, m_din, m_counter, m_fmeter, m_fuel;
};
