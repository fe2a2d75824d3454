// Where the document windows go and how they are seen: placement inside the workspace,
// Cascade, and the synchronised views with their read-outs.
#include "Main.h"

#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"

#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vireo {

namespace {

const QString kSynchroniseKey = QStringLiteral("Window/SynchroniseViews");

} // namespace

QSize TMainForm::WorkspaceSize()
{
    // Right after the window is shown its layout may still be pending.
    if (layout())
        layout()->activate();
    if (centralWidget() && centralWidget()->layout())
        centralWidget()->layout()->activate();
    return MDIClient->viewport()->size();
}

void TMainForm::KeepInWorkspace(QMdiSubWindow& window)
{
    if (window.isMaximized() || window.isMinimized())
        return;
    const QSize area = WorkspaceSize();
    const QSize size = window.size().boundedTo(area);
    if (size != window.size())
        window.resize(size);
    window.move(std::clamp(window.x(), 0, std::max(0, area.width() - size.width())),
                std::clamp(window.y(), 0, std::max(0, area.height() - size.height())));
}

void TMainForm::FitWindowToView(TMDIChild& document, QSize viewSize)
{
    QMdiSubWindow* sub = document.SubWindow();
    if (!sub || sub->isMaximized() || sub->isMinimized())
        return;
    // Fitting a new window is no view for the synchronised others to follow.
    const QScopedValueRollback quiet(synchronising_, true);
    // The frame's size is known once the window has laid out its contents.
    if (sub->layout())
        sub->layout()->activate();
    ImageView* view = document.ImageEnView1;
    const QSize around = sub->size() - view->size();  // title bar, borders, read-out bar
    const QSize area = WorkspaceSize();
    QSize size = viewSize + around;
    if (size.width() > area.width() || size.height() > area.height()) {
        // The whole image at the zoom that fits the workspace.
        sub->resize(area);
        if (sub->layout())
            sub->layout()->activate();
        const double fit = view->FitZoom();
        view->Fit();
        size = view->IdealSize() + around;
        // The zoom controls show whole percents; a fit rounded up by them no longer fits.
        if (fit > 0 && (size.width() > area.width() || size.height() > area.height())) {
            view->SetZoom(std::max(1.0, std::floor(fit)));
            size = view->IdealSize() + around;
        }
    }
    sub->resize(size.boundedTo(area));
    KeepInWorkspace(*sub);
}

void TMainForm::CascadeDocuments()
{
    QMdiSubWindow* active = MDIClient->activeSubWindow();
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (!w->isMinimized() && w != active)
            shown << w;
    if (active && !active->isMinimized())
        shown << active;
    if (shown.isEmpty())
        return;
    for (QMdiSubWindow* w : shown)
        if (w->isMaximized())
            w->showNormal();
    const QSize area = WorkspaceSize();
    // One step is a title bar: where the window's contents begin below its top edge.
    const int step = std::max(16, shown.first()->widget() ? shown.first()->widget()->y() : 0);
    // Every window keeps two thirds of the workspace; more windows than fit that way start a
    // new cascade at the top-left.
    const int perRun = std::max(
        1, std::min({int(shown.size()), area.width() / 3 / step + 1, area.height() / 3 / step + 1}));
    const QSize size(std::max(1, area.width() - (perRun - 1) * step), std::max(1, area.height() - (perRun - 1) * step));
    for (int i = 0; i < shown.size(); ++i) {
        const int place = i % perRun;
        shown[i]->setGeometry(place * step, place * step, size.width(), size.height());
        shown[i]->raise();
    }
    if (active)
        MDIClient->setActiveSubWindow(active);
}

void TMainForm::SetUpSynchronisation()
{
    WindowSynchronise1->setCheckable(true);
    WindowSynchronise1->setChecked(QSettings().value(kSynchroniseKey, false).toBool());
}

bool TMainForm::ViewsSynchronised() const { return WindowSynchronise1 && WindowSynchronise1->isChecked(); }

void TMainForm::JoinSynchronisedViews(TMDIChild& document, TMDIChild* leader)
{
    if (!ViewsSynchronised() || !leader || leader == &document || leader->IsClosing())
        return;
    const QScopedValueRollback quiet(synchronising_, true);
    const ImageView& from = *leader->ImageEnView1;
    document.ImageEnView1->SetView(from.Zoom(), from.Transform().OffsetX(), from.Transform().OffsetY());
}

void TMainForm::SynchroniseViews(TMDIChild& source)
{
    if (!ViewsSynchronised() || synchronising_ || source.IsClosing())
        return;
    for (TMDIChild* doc : Children())
        if (!doc->IsClosing())
            JoinSynchronisedViews(*doc, &source);
}

void TMainForm::SynchroniseReadout(TMDIChild& source, QPoint pixel)
{
    if (!ViewsSynchronised())
        return;
    for (TMDIChild* doc : Children()) {
        if (doc->IsClosing())
            continue;
        doc->ShowReadout(pixel);
        doc->ImageEnView1->SetMarker(doc == &source ? std::nullopt : std::optional<QPoint>(pixel));
    }
}

namespace commands {

void WindowSynchronise1(CommandContext& context)
{
    TMainForm& main = context.Main();
    const bool on = main.ViewsSynchronised();
    QSettings().setValue(kSynchroniseKey, on);
    for (TMDIChild* doc : main.Children()) {
        doc->ReadoutBar->setVisible(on);
        doc->ImageEnView1->SetMarker(std::nullopt);
    }
    // The others take the view of the document the user works in.
    if (TMDIChild* doc = context.Document(); on && doc)
        main.SynchroniseViews(*doc);
}

} // namespace commands

} // namespace vireo
