// The advanced scanner dialog: pick a scanner, set the scan parameters the program exposes,
// negotiate them with the scanner and acquire into the active document. It edits the active
// document's own scanner settings (ScanParams); the devices are reached through a
// ScannerAccess, and the acquisition itself is the main window's.
#pragma once

#include "Scanner.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vireo {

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
    QGroupBox* GroupBox3;  // " Acquire frame (inch)"
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QCheckBox* CheckBox5;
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

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs a handler; errors are shown in a box and never leave the handler.
    void Guarded(const std::function<void()>& handler);
    [[nodiscard]] ScanParams& Params() const;
    [[nodiscard]] ScannerAccess& Devices() const;

    bool acquiring_ = false;
    bool filling_ = false;
};

} // namespace vireo
