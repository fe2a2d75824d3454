// A document window: one image with its view, its file reader and writer, its colour engine
// and the platform's image operations with the undo and redo lists. It reports progress to
// the main window, shows the pixel under the mouse, zooms in steps with the keypad's plus
// and minus, turns Escape into an abort request, and asks before a modified image closes.
#pragma once

#include "EngineHost.h"
#include "ImageEnProcColor.h"
#include "ImageIO.h"
#include "ImageProc.h"
#include "ImageView.h"

#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>

class QLabel;
class QMdiSubWindow;

namespace vireo {

class TMainForm;

class TMDIChild : public QWidget, public TEngineHost {
    Q_OBJECT
public:
    explicit TMDIChild(TMainForm& mainForm, QWidget* parent = nullptr);
    ~TMDIChild() override;

    ImageView* ImageEnView1;
    std::unique_ptr<ImageIO> ImageEnIO1;
    // The colour engine, attached to the view through this window's host services.
    std::unique_ptr<TImageEnProcColor> ImageEnProc1;
    // The platform's operations on the same image: undo and redo lists, background colour,
    // canvas resize, clipboard and crop.
    std::unique_ptr<ImageProc> Proc;

    // True when the image has changed since it was loaded, created or saved; the window's
    // title shows it with a "*" after the file name.
    class ModifiedFlag {
    public:
        explicit ModifiedFlag(QWidget& window) : window_(window) {}
        ModifiedFlag& operator=(bool modified)
        {
            modified_ = modified;
            window_.setWindowModified(modified);
            return *this;
        }
        operator bool() const { return modified_; }  // NOLINT(google-explicit-constructor): read as the flag it is

    private:
        QWidget& window_;
        bool modified_ = false;
    };
    ModifiedFlag Modified{*this};
    // The image has a file: it was loaded from one or saved to one. Save asks for a name
    // until then, whatever the caption says.
    bool HasFile = false;
    // What identifies an image's pixels without keeping a copy: its size and a hash of its rows.
    using Fingerprint = std::optional<std::tuple<int, int, std::size_t>>;
    [[nodiscard]] static Fingerprint FingerprintOf(const Bitmap& image);
    // The pixels as they were last loaded or saved; nothing for a document never in a file.
    Fingerprint SavedFingerprint;
    // After an undo or a redo: a document whose image is again the one in its file is no
    // longer modified.
    void ForgetChangesIfSaved();
    int MouseX = 0;
    int MouseY = 0;
    // Under the view while the views are synchronised: the read-out of the image position
    // that the mouse points at in any of the documents.
    QLabel* ReadoutBar;
    // Shows the read-out of an image position of this document's image in ReadoutBar: the
    // pixel's values, or only the coordinates when the position is outside the image.
    void ShowReadout(QPoint pixel);

    // The document's name: the file that Save writes. The window's title shows it file name
    // first (TitleText), with the modified mark.
    [[nodiscard]] QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // "photo.png — /home/me/pictures" for a full file name, the name alone for a generated one.
    [[nodiscard]] static QString TitleText(const QString& caption);
    // The time of the last timed operation on this document, as the status bar shows it.
    QString LastTimeText;
    [[nodiscard]] QMdiSubWindow* SubWindow() const;
    // True from an accepted close until the window is gone.
    [[nodiscard]] bool IsClosing() const { return closing_; }
    // The close question has been answered elsewhere (closing the main window): close
    // without asking again.
    void MarkCloseAnswered() { closing_ = true; }
    // True while an operation works on its image; closing then asks to stop it first.
    bool OperationRunning = false;
    // The user chose to stop the running operation and close: the close comes once it ends.
    bool CloseAfterStop = false;

    // The internal name a new document window takes: "MDIChild", else "MDIChild_" with the
    // smallest number that no open document window uses.
    [[nodiscard]] static QString UniqueName(const QList<TMDIChild*>& others);

    // Zooms about the client point (x, y), bringing it to the centre, as the keypad's steps do,
    // and shows the zoom in the main window's controls.
    void ZoomTo(double zoom, int x, int y);

    // The close question; true when the window may close.
    bool FormCloseQuery();

    // The engine's host services.
    [[nodiscard]] TImageRows& Image() override;
    void Refresh() override;
    void ImageChanged() override;
    void SetNewestUndoCaption(const std::string& caption) override;
    void SaveImage(const std::string& fileName) override;
    void ProcessMessages() override;
    void ShowMessage(const std::string& text) override;

public slots:
    void ImageEnView1ViewChange();
    void ImageEnView1ImageChange();
    void ImageEnView1MouseMove(int x, int y);
    void ImageEnView1KeyDown(QKeyEvent* event);
    void ImageEnProc1ProgressColor(int per);
    void ImageEn1Progress(int per);

protected:
    void keyPressEvent(QKeyEvent* event) override;  // the window's own keys
    void closeEvent(QCloseEvent* event) override;

private:
    // The keypad's plus and minus: true when the key was one of them.
    bool ZoomStepKey(QKeyEvent* event);
    TMainForm& main_;
    QString caption_;
    QString lastReadout_;  // the read-out this window last put in the status bar
    bool closing_ = false;
};

} // namespace vireo
