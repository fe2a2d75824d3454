// The add-noise dialog: the noise model, the colour channels and up to four strengths on
// sliders. The sliders are coupled so that the probabilities of the impulsive models never
// add up to more than 100 percent. One instance lives for the whole run and keeps its
// settings from one use to the next.
#pragma once

#include "EngineCalls.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vireo {

class TEditInt;

class TFAddNoiseDLG : public QDialog {
    Q_OBJECT
public:
    explicit TFAddNoiseDLG(QWidget* parent = nullptr);

    QComboBox* CBNoiseType;
    QComboBox* CBNoiseChannel;
    QSlider* TBP;
    TEditInt* EIP;
    QLineEdit* ESigma;
    QSlider* TBP1;
    TEditInt* EIP1;
    QSlider* TBP2;
    TEditInt* EIP2;
    QSlider* TBP3;
    TEditInt* EIP3;
    QCheckBox* CBlock;
    // Visible captions and units of the four slider rows: each caption repeats its slider's
    // hint, each unit says what the number beside the slider counts.
    QLabel* LP;
    QLabel* LP1;
    QLabel* LP2;
    QLabel* LP3;
    QLabel* UP;
    QLabel* UP1;
    QLabel* UP2;
    QLabel* UP3;
    // What the percentages count (pixels or channels) for the chosen model and channels, and
    // the share of pixels that the noise will hit in all.
    QLabel* LMeaning;
    QLabel* LTotal;
    // The result goes to a new document instead of replacing the image (remembered between
    // runs of the program).
    QCheckBox* CBNewWindow;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The sigma text as a number in the user's locale; nothing when it is not a finite number.
    [[nodiscard]] std::optional<double> Sigma() const;
    // What the controls hold, as the noise command passes it to the engine. Throws when the
    // Gaussian model is chosen and the sigma text is not a number.
    [[nodiscard]] NoiseSettings Settings() const;

    // The channel entry that only the uniform model offers.
    static constexpr int ColorNoise2 = 5;

public slots:
    void FormCreate();
    void CBNoiseTypeChange();
    void CBlockClick();
    void TBPChange();
    void TBP1Change();
    void TBP2Change();
    void TBP3Change();
    void EIPChange();
    void EIP1Change();
    void EIP2Change();
    void EIP3Change();
    void ESigmaChange();
    // OK: with the Gaussian model a sigma that is not a number is reported and the dialog
    // stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] int NoiseType() const;
    void ReportBadSigma();
    // Brings the captions and units in line with the sliders' hints and states.
    void ShowCaptions();
    void ShowMeaning();
};

// The expected share of pixels (0 to 1) the noise hits, whether or not a hit changes the
// pixel's value: with one test per channel a pixel is hit when any channel is. Nothing for a
// channel mode the model does not take.
[[nodiscard]] std::optional<double> NoiseHitShare(const NoiseSettings& settings);
// What the model's percentages count with these channels, in a sentence.
[[nodiscard]] QString NoiseMeaning(int type, int mode);
// A noise run's short name, for captions and messages: "Impulsive noise 5 % white 5 % black".
[[nodiscard]] QString NoiseRunName(const NoiseSettings& settings);

} // namespace vireo
