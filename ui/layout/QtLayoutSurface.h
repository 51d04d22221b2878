// The layout's view of the real main window. Geometry goes through twips and
// comes back snapped to whole pixels; the passes carry on from what it reports.
#pragma once

#include "LayoutSurface.h"

#include <functional>

class QWidget;

class QtLayoutSurface : public LayoutSurface {
public:
    using WidgetFor = std::function<QWidget*(CtlRef)>;

    // window: the top-level window, measured by its frame; client: the area
    // below the menu bar in which the titles and panels lie.
    QtLayoutSurface(QWidget* window, QWidget* client, WidgetFor widgetFor,
                    std::function<void()> yield);

    float FW() const override;
    float FH() const override;
    float IW() const override;
    float IH() const override;

    float L(CtlRef c) const override;
    float T(CtlRef c) const override;
    float W(CtlRef c) const override;
    float H(CtlRef c) const override;
    float InnerW(CtlRef c) const override;
    float InnerH(CtlRef c) const override;
    float FS(CtlRef c) const override;
    int Len(CtlRef c) const override;

    void SetL(CtlRef c, float v) override;
    void SetT(CtlRef c, float v) override;
    void SetW(CtlRef c, float v) override;
    void SetH(CtlRef c, float v) override;
    void SetFS(CtlRef c, float v) override;

    void Yield() override;

private:
    QWidget* Find(CtlRef c) const;

    QWidget* window_;
    QWidget* client_;
    WidgetFor widgetFor_;
    std::function<void()> yield_;
};
