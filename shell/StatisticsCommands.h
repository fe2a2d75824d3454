// The statistics dialogs' view of the workbench: the documents of the main window, with one
// of them as the reference ("Original Image").
#pragma once

#include "StatisticsSupport.h"

#include <QPointer>

namespace vireo {

class TMainForm;
class TMDIChild;

class TWorkbenchStatistics final : public TStatisticsContext {
public:
    TWorkbenchStatistics(TMainForm& main, TMDIChild& reference);

    [[nodiscard]] QStringList DocumentCaptions() const override;
    [[nodiscard]] const TImageRows& DocumentImage(int index) const override;
    [[nodiscard]] QString ReferenceCaption() const override;
    [[nodiscard]] TImageEnProcColor& ReferenceEngine() override;
    void SetProgress(int percent) override;
    void ShowStatus(const QString& text) override;
    [[nodiscard]] QStringList ChooseImageFiles() override;
    void ShowDifference(int index, int scale) override;

private:
    [[nodiscard]] TMDIChild& Reference() const;
    TMainForm& main_;
    QPointer<TMDIChild> reference_;
};

} // namespace vireo
