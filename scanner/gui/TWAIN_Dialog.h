// The advanced scanner dialog: pick a scanner, set the scan parameters the program exposes,
// negotiate them with the scanner and acquire into the active document. It edits the active
// document's own scanner settings (ScanParams); the devices are reached through a
// ScannerAccess, and the acquisition itself is the main window's.
#pragma once

#include "Scanner.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vireo {

// The preview scan of the whole scan area, on which the area to scan is drawn with the
// mouse. Positions are fractions of the scan area (0 to 1 across and down).
class TPreviewArea : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewArea(QWidget* parent = nullptr);
    void SetImage(QImage image);
    [[nodiscard]] const QImage& Image() const { return image_; }
    // The area shown, as fractions; an empty one shows none.
    void SetArea(const QRectF& area);
    [[nodiscard]] QRectF Area() const { return area_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

signals:
    // A new area, drawn with the mouse.
    void AreaDrawn(const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QRect Picture() const;
    [[nodiscard]] QPointF Fraction(const QPoint& at) const;

    QImage image_;
    QRectF area_;
    QPointF anchor_;
    bool drawing_ = false;
};

class TTWAIN_Form : public QDialog {
    Q_OBJECT
public:
    explicit TTWAIN_Form(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;  // " Select scanner "
    QComboBox* ComboBox1;
    QGroupBox* GroupBox2;  // " Options "
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;  // "Source:", where the paper comes from
    QGroupBox* GroupBox3;  // " Acquire frame (inch)"
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QCheckBox* CheckBox5;
    QPushButton* Button3;  // "Preview"
    TPreviewArea* Preview;
    QPushButton* Button2;
    QPushButton* Button1;
    QPushButton* BitBtn1;
    QProgressBar* ProgressBar1;

    // What the dialog acts on: the active document's scanner settings (null without one),
    // the scanners, and the acquisition into the active document.
    std::function<ScanParams*()> ActiveParams;
    ScannerAccess* Scanner = nullptr;
    std::function<void()> AcquireActive;
    // Asks the running acquisition to stop (Escape, or closing the dialog, while it runs).
    std::function<void()> StopAcquire;
    [[nodiscard]] bool Acquiring() const { return acquiring_; }

    // The application identity presented to the scanner.
    static constexpr const char* kVersionInfo = "1.0";
    static constexpr const char* kManufacturer = "Orvane Software";
    static constexpr const char* kProductFamily = "Image processing";
    static constexpr const char* kProductName = "Sorrel 4";

    // Refresh writes the settings into the controls; Apply reads them back in its fixed
    // order, and a field that does not convert stops it there (throws).
    void Refresh();
    void Apply();

public slots:
    void FormActivate();
    void ComboBox1Change(int index);
    void Button2Click();
    void CheckBox5Click();
    void Button1Click();
    // A low-resolution scan of the whole scan area into the preview.
    void Button3Click();
    // The frame takes the area drawn on the preview, and is enabled.
    void PreviewAreaDrawn(const QRectF& area);

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs a handler; errors are shown in a box and never leave the handler.
    void Guarded(const std::function<void()>& handler);
    [[nodiscard]] ScanParams& Params() const;
    [[nodiscard]] ScannerAccess& Devices() const;
    // Writes the frame into its fields, and shows it on the preview.
    void RefreshFrame();
    // Reads a frame field: the value as it was while its text is the one shown for it.
    [[nodiscard]] static double ReadEdge(const QLineEdit* edit, double was);
    // Runs `work` with the controls disabled; Escape or closing the dialog calls `stop`.
    void WhileBusy(const std::function<void()>& work, std::function<void()> stop);

    bool acquiring_ = false;
    bool filling_ = false;
    bool stopPreview_ = false;
    std::function<void()> stop_;
    // The settings the fields were last filled from: activating the dialog again for them
    // (after one of its own lists or messages closed) leaves what the user has chosen.
    const ScanParams* shownFor_ = nullptr;
};

} // namespace vireo
