/*
 * Declares the central widget. Each of its three setters puts one widget into its slot and hides
 * the one that was there before; a separate toggle controls the page-selector frame's border.
 */
#pragma once
// The central widget: corner, page-selector, main-selector and page frames.
#include "vkgui_global.h"

#include <QWidget>

namespace Ui { class cMainLayout; }

class VKGUI_EXPORT cMainLayout : public QWidget
{
    Q_OBJECT
public:
    explicit cMainLayout(QWidget *parent = nullptr);
    ~cMainLayout() override;
    void setPageSelector(QWidget *w);
    void setMainSelector(QWidget *w);
    void setPage(QWidget *w);
    void showPageSelectorBorder(bool show);
    bool pageSelectorBorderShown() const;

private:
    Ui::cMainLayout *ui;
};
