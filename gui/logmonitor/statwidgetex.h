/*
 * Declares the "Extended" panel: slots for storage, server channel, button, processor and memory
 * reports, each written into its own fixed table, and clearData to blank them.
 */
#pragma once
// cStatWidgetEx, the "Extended" panel: storage and server channels, buttons,
// processor load and memory.
#include "vkgui_global.h"

#include <QWidget>

#include <memory>

namespace Ui {
class cStatWidgetEx;
}
class QTableWidget;

class VKGUI_EXPORT cStatWidgetEx : public QWidget
{
    Q_OBJECT
public:
    explicit cStatWidgetEx(QWidget *parent = nullptr);
    ~cStatWidgetEx() override;

public slots:
    void clearData();
    void stor(quint8 cnum, quint32 id_max, quint32 id_min, quint32 tm_oldest, quint32 tm_oldest_unack,
              quint32 cnt_unack, quint32 cnt_unack_losted, quint32 cnt_ack_from_start, quint32 cnt_add_from_start);
    void tracker(quint8 cnum, quint32 cnt_ack, quint32 cnt_ack_realtime, quint32 cnt_noack, quint32 cnt_connect);
    void sos(quint32 presses, quint32 releases, bool state);
    void callreq(quint32 presses, quint32 releases, bool state);
    void cpu(double cpu, quint16 threads);
    void mem(quint32 hTotal, quint32 hUsed, quint32 mTotal, quint32 mUsed, quint32 mMin);

protected:
    void changeEvent(QEvent *e) override;

private:
    // Shared by every slot; static, since it touches only the table it is given.
    static void setCell(QTableWidget *table, int row, const QString &value);
    // Formats a button's state with its press and release counts for one row of the button table.
    QString buttonText(quint32 presses, quint32 releases, bool state) const;

    std::unique_ptr<Ui::cStatWidgetEx> ui;
};
