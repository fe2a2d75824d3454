// The pages of the effects dialog. A page shows one effect's controls, built from the effect's
// parameter declarations, and tells the dialog when its settings have settled: every control
// change restarts one short timer here, in the base class, so a drag or a typed number asks
// for one preview, not one per step.
#pragma once

#include "Effects.h"

#include <QImage>
#include <QWidget>

#include <map>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace vireo {

class TEffectPage : public QWidget {
    Q_OBJECT
public:
    explicit TEffectPage(effects::EffectId id, QWidget* parent = nullptr);

    [[nodiscard]] effects::EffectId Id() const { return id_; }
    [[nodiscard]] const effects::EffectInfo& Info() const { return effects::Info(id_); }
    // What the controls hold.
    [[nodiscard]] virtual effects::EffectSettings Settings() const;
    // Sets one declared parameter's control (as the user would).
    void SetValue(std::string_view key, double value);
    // Sets every control from `settings` (of this page's effect), asking for no preview.
    void SetSettings(const effects::EffectSettings& settings);
    // The reduced image the dialog previews, for pages that show something of their own.
    virtual void SetSource(const Bitmap& reduced) { (void)reduced; }

    // A change waits for the controls to rest.
    [[nodiscard]] bool Settling() const;

    // How long the controls must rest before the page asks for a preview.
    static constexpr int SettleMs = 60;

signals:
    // The settings have rested for SettleMs after a change.
    void settingsSettled();

public slots:
    // Every control change comes here.
    void Changed();

protected:
    // Adds a control row of the page's form (for pages with controls of their own).
    void AddRow(const QString& label, QWidget* field);
    void AddWidget(QWidget* widget);
    // Adds a widget under the form; with `grow`, it takes the page's spare height.
    void AddBelow(QWidget* widget, bool grow);
    // What a page with controls of its own restores of `settings` beyond the declared values.
    virtual void SetOwnSettings(const effects::EffectSettings& settings) { (void)settings; }

private:
    struct Control {
        QSpinBox* spin = nullptr;
        QDoubleSpinBox* real = nullptr;
        QComboBox* combo = nullptr;
        QCheckBox* check = nullptr;
    };
    [[nodiscard]] double Read(const Control& c) const;
    effects::EffectId id_;
    std::vector<Control> controls_;
    QTimer* settle_;
    QFormLayout* form_;
    QVBoxLayout* outer_;
};

// The user filter: a kernel grid of up to 7 x 7 weights, named presets, and load and save.
class TUserFilterPage : public TEffectPage {
    Q_OBJECT
public:
    explicit TUserFilterPage(QWidget* parent = nullptr);
    [[nodiscard]] effects::EffectSettings Settings() const override;
    void SetKernel(const effects::Kernel& kernel);
    void LoadKernel(const QString& fileName);
    void SaveKernel(const QString& fileName) const;

    QComboBox* CBKernelSize;
    QComboBox* CBPreset;

protected:
    void SetOwnSettings(const effects::EffectSettings& settings) override;

private:
    void ShowSize();
    std::array<QSpinBox*, effects::MaxKernelSize * effects::MaxKernelSize> weights_{};
};

// Shows the log-magnitude spectrum; the user paints areas to remove with the left button and
// clears one with the right. Removed frequencies are shown darkened.
class TSpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumView(QWidget* parent = nullptr);
    void SetSpectrum(const Bitmap& spectrum);
    void SetSettings(const effects::EffectSettings& fft);
    [[nodiscard]] const std::vector<effects::SpectrumMark>& Marks() const { return marks_; }
    void ClearMarks();
    void SetMarks(std::vector<effects::SpectrumMark> marks);
    double brushRadius = 0.03;  // in fractions of the sampling rate

signals:
    void marksChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    [[nodiscard]] QSize sizeHint() const override { return {160, 120}; }

private:
    void Render();
    [[nodiscard]] QRectF Target() const;
    void Paint(const QPointF& at, bool remove);
    Bitmap spectrum_;
    effects::EffectSettings settings_ = effects::EffectSettings::Defaults(effects::EffectId::FFT);
    std::vector<effects::SpectrumMark> marks_;
    QImage shown_;
};

class TFftPage : public TEffectPage {
    Q_OBJECT
public:
    explicit TFftPage(QWidget* parent = nullptr);
    [[nodiscard]] effects::EffectSettings Settings() const override;
    void SetSource(const Bitmap& reduced) override;
    TSpectrumView* Spectrum;

protected:
    void SetOwnSettings(const effects::EffectSettings& settings) override;
};

// The page for an effect: the user filter and FFT pages have their own classes.
[[nodiscard]] TEffectPage* MakeEffectPage(effects::EffectId id, QWidget* parent);

} // namespace vireo
