// The status bar below the workspace: the progress bar with its time left and the Stop button,
// the hint and read-out panel, and the active document's time, size, zoom and selection.
#include "Main.h"

#include "Childwin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace vireo {

// Builds the panel as two rows in a box 34 pixels high: the progress bar, its text label and the
// Stop button on top, and the status bar with the hint, time and document panels below it.
void TMainForm::BuildStatusPanel()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(34);
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ProgressText = new QLabel(Panel1);
    ProgressText->setObjectName(QStringLiteral("ProgressText"));
    // The label is at least as wide as the longest progress text it is measured against, so longer
    // read-outs do not push the bar and the Stop button about as they change.
    ProgressText->setMinimumWidth(ProgressText->fontMetrics().horizontalAdvance(
        QStringLiteral("100 %, about 59 min 59 s left")));
    // Every change of the bar's value, including a reset to 0, goes through ShowProgress.
    connect(ProgressBar1, &QProgressBar::valueChanged, this, &TMainForm::ShowProgress);
    StopButton = new QToolButton(Panel1);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setText(QStringLiteral("Stop"));
    StopButton->setToolTip(QStringLiteral("Stop the running operation (Esc)"));
    StopButton->setStatusTip(QStringLiteral("Stop the running operation; the document keeps what is done"));
    // Without focus, clicking Stop leaves the keyboard focus where it was, for example on the
    // document being worked on.
    StopButton->setFocusPolicy(Qt::NoFocus);
    StopButton->hide();
    connect(StopButton, &QToolButton::clicked, this, &TMainForm::RequestStop);
    StatusBar = new QStatusBar(Panel1);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // One sunken label per index from 0 to StatusPanelCount - 1; the StatusPanel values name these
    // indexes.
    for (int i = 0; i < StatusPanelCount; ++i) {
        statusPanels_[i] = new QLabel(StatusBar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
        statusPanels_[i]->setFrameShadow(QFrame::Sunken);
    }
    statusPanels_[HintPanel]->setFixedWidth(400);
    statusPanels_[TimePanel]->setMinimumWidth(50);
    StatusBar->addWidget(statusPanels_[HintPanel]);
    // Only the time panel has a stretch factor, so it takes up whatever width the fixed hint panel
    // and the permanent panels leave over.
    StatusBar->addWidget(statusPanels_[TimePanel], 1);
    // The active document's facts, at the right.
    const QFontMetrics metrics(statusPanels_[SizePanel]->font());
    // A fact panel is at least as wide as its widest expected text plus 12 pixels for frame and
    // margin, and it sits at the right as a permanent widget.
    const auto fact = [&](StatusPanel panel, const QString& widest, const QString& tip) {
        statusPanels_[panel]->setMinimumWidth(metrics.horizontalAdvance(widest) + 12);
        statusPanels_[panel]->setAlignment(Qt::AlignCenter);
        statusPanels_[panel]->setToolTip(tip);
        StatusBar->addPermanentWidget(statusPanels_[panel]);
    };
    fact(SizePanel, QStringLiteral("88888 \u00d7 88888"), QStringLiteral("Image size in pixels, width \u00d7 height"));
    fact(ZoomPanel, QStringLiteral("Fit (8888 %)"), QStringLiteral("Zoom"));
    fact(SelectionPanel, QStringLiteral("Selection (8888, 8888), 8888 \u00d7 8888"),
         QStringLiteral("Position of the selection's top-left pixel, and its width \u00d7 height"));
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(4);
    progressRow->addWidget(ProgressBar1, 1);
    progressRow->addWidget(ProgressText);
    progressRow->addWidget(StopButton);
    layout->addLayout(progressRow, 1);
    layout->addWidget(StatusBar);
}

// The panel index is not range-checked; callers must pass a value from 0 to StatusPanelCount - 1.
QString TMainForm::StatusText(int panel) const { return statusPanels_[panel]->text(); }

void TMainForm::SetStatusText(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

// The zoom box shows the bare rounded number, with no percent sign, whereas the zoom panel adds
// one.
QString TMainForm::ZoomBoxText(const ImageView& view)
{
    return view.Fitting() ? QStringLiteral("Fit") : QString::number(RoundZoom(view.Zoom()));
}

void TMainForm::ShowDocumentStatus()
{
    TMDIChild* doc = ActiveChild();
    // With no active document the four document panels are emptied, and the hint panel keeps its
    // text.
    if (!doc) {
        for (StatusPanel panel : {TimePanel, SizePanel, ZoomPanel, SelectionPanel})
            SetStatusText(panel, QString());
        return;
    }
    const ImageView& view = *doc->ImageEnView1;
    SetStatusText(TimePanel, doc->LastTimeText);
    SetStatusText(SizePanel, QStringLiteral("%1 \u00d7 %2").arg(view.IEBitmap().Width()).arg(view.IEBitmap().Height()));
    const QString zoom = QStringLiteral("%1 %").arg(RoundZoom(view.Zoom()));
    SetStatusText(ZoomPanel, view.Fitting() ? QStringLiteral("Fit (%1)").arg(zoom) : zoom);
    // A box still being dragged comes before the finished selection. A box with x1 = 10, y1 = 20,
    // width 30 and height 40 shows as "Selection (10, 20), 30 × 40"; with neither a box nor a
    // selection the panel is empty.
    std::optional<BoxRect> box = view.SelectingBox();
    if (!box && view.HasSelection())
        box = view.GetSelection().Box();
    SetStatusText(SelectionPanel, box ? QStringLiteral("Selection (%1, %2), %3 \u00d7 %4")
                                            .arg(box->x1)
                                            .arg(box->y1)
                                            .arg(box->Width())
                                            .arg(box->Height())
                                      : QString());
}

bool TMainForm::event(QEvent* e)
{
    // Status tips from hovered actions and widgets, such as the Stop button's, are written into
    // panel 0 and the event counts as handled, so QMainWindow never processes them.
    if (e->type() == QEvent::StatusTip) {
        SetStatusText(0, static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace vireo
