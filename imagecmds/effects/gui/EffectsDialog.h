// The effects dialog: one page per effect of a page set, the original image beside a live
// preview, "OK" and "Cancel". The preview runs the page's effect, through the same
// ApplyEffect that OK's caller runs on the document, on a copy of the image reduced to at most
// PreviewWidth x PreviewHeight, off the GUI thread: a new request stops the running one, so
// the controls never wait for a preview.
#pragma once

#include "EffectPages.h"
#include "Effects.h"
#include "Selection.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScreen;
class QTabWidget;

namespace vireo {

// Shows a picture scaled to fit, keeping its proportions.
class TPicturePane : public QWidget {
    Q_OBJECT
public:
    explicit TPicturePane(QWidget* parent = nullptr);
    void SetPicture(QImage picture);
    [[nodiscard]] const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] QSize sizeHint() const override { return {200, 150}; }

private:
    QImage picture_;
};

class TEffectsDialog : public QDialog {
    Q_OBJECT
public:
    enum class PageSet { Effects, ColorAdjust };
    explicit TEffectsDialog(PageSet set, QWidget* parent = nullptr);
    ~TEffectsDialog() override;

    static constexpr int PreviewWidth = 1024, PreviewHeight = 768;
    // The size of the first opening in a run, at 96 dots per inch: two previews over 400 pixels
    // wide above the pages. A smaller screen gives it at most ScreenShare of its free area.
    static constexpr int DefaultWidth = 1000, DefaultHeight = 860;
    static constexpr double ScreenShare = 0.92;
    // The first opening's size on this screen.
    [[nodiscard]] static QSize DefaultSize(const QScreen* screen);

    // The image to adjust and its selection (nullptr: the whole image). Makes the reduced copy
    // and starts the first preview.
    void SetImage(const Bitmap& image, const Selection* selection);

    // The current page and its settings: what OK applies.
    [[nodiscard]] TEffectPage* CurrentPage() const;
    [[nodiscard]] effects::EffectSettings Settings() const;
    [[nodiscard]] TEffectPage* Page(effects::EffectId id) const;
    [[nodiscard]] std::vector<TEffectPage*> Pages() const;
    [[nodiscard]] double PreviewScale() const { return scale_; }
    [[nodiscard]] const Bitmap& Reduced() const { return reduced_; }
    // True while a preview is being computed or waits to be, or the current page's controls
    // have not yet rested after a change.
    [[nodiscard]] bool PreviewBusy() const;

    QTabWidget* PageControl;
    TPicturePane* Original;
    TPicturePane* Preview;
    QLabel* LStatus;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

signals:
    // A preview has been shown (or its settings were refused: LStatus says why).
    void previewShown();

public slots:
    // Asks for a preview of the current page's settings.
    void UpdatePreview();

    // Cancel: the running preview is asked to stop.
    void reject() override;
    // Closing with OK or Cancel keeps every page's settings, the page shown and the size for the
    // next opening of this page set in the run.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartPreview(effects::EffectSettings settings);
    void PreviewFinished();

    struct Job;
    Bitmap reduced_;
    std::optional<Selection> reducedSelection_;
    double scale_ = 1;
    std::shared_ptr<Job> running_;
    std::optional<effects::EffectSettings> pending_;
    QFutureWatcher<void> watcher_;
    PageSet set_;
    bool placed_ = false;
};

} // namespace vireo
