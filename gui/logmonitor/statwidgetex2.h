#pragma once
// cStatWidgetEx2, the "External CANLog" panel: the machinery flags of an
// external CAN logger, one row per bit.
#include "vkgui_global.h"

#include <QWidget>

#include <memory>

namespace Ui {
class cStatWidgetEx2;
}

class VKGUI_EXPORT cStatWidgetEx2 : public QWidget
{
    Q_OBJECT
public:
    explicit cStatWidgetEx2(QWidget *parent = nullptr);
    ~cStatWidgetEx2() override;

public slots:
    void clearData();
    void canlogext(quint32 high, quint32 low);

protected:
    void changeEvent(QEvent *e) override;

private:
    std::unique_ptr<Ui::cStatWidgetEx2> ui;
};
