// What the two statistics dialogs share: their view of the workbench, one comparison with
// the reference and its outcome, the regional decimal separator, and saving a result pane.
#pragma once

#include "ResultText.h"

#include <QString>
#include <QStringEncoder>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QPlainTextEdit;
class QWidget;

namespace vireo {

class TImageEnProcColor;
class TImageRows;

// The workbench as the statistics dialogs see it: the open documents, the reference
// document (the one that was active when the command ran) with its engine, the main
// window's progress bar and status bar, and its image open dialog.
class TStatisticsContext {
public:
    virtual ~TStatisticsContext() = default;

    // Captions of the open document windows, in the order the frame lists them.
    [[nodiscard]] virtual QStringList DocumentCaptions() const = 0;
    // The image of the document at that place of the list. Throws when it has gone.
    [[nodiscard]] virtual const TImageRows& DocumentImage(int index) const = 0;

    // The reference: its caption, and the engine that compares other images with its image.
    [[nodiscard]] virtual QString ReferenceCaption() const = 0;
    [[nodiscard]] virtual TImageEnProcColor& ReferenceEngine() = 0;

    virtual void SetProgress(int percent) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    // The image files the user chooses in the image open dialog; none when cancelled.
    [[nodiscard]] virtual QStringList ChooseImageFiles() = 0;
    // Opens a new document with the difference image of the reference and the document at
    // that place of the list, amplified by `scale` (0 for automatic). Throws with a message
    // for the user when there is none to make (images of different sizes).
    virtual void ShowDifference(int index, int scale) = 0;
};

// A document's name: its caption without the folder.
[[nodiscard]] QString DocumentName(const QString& caption);

// The decimal separator of the user's regional settings (QLocale()). Separators outside
// ASCII cannot stand in the 8-bit result text's numbers; such locales get ".".
[[nodiscard]] char RegionalDecimalSeparator();

// One comparison with the reference: the measures, or why there are none.
struct TOutcome {
    std::optional<TMeasures> measures;
    std::string failure;
    bool otherSize = false;  // not measured: the image's size differs from the reference's
};

// What a comparison does with an image of another size than the reference: the engine's
// "Wrong Image Sizes" message box, or only the outcome that says so (a batch, which reports
// it in the row and counts it).
enum class SizeMismatch { Announce, Quiet };

// Compares an image with the reference on the reference's engine (CompareImagesLab when
// `lab`), and measures SSIM and DE2000 too when `perceptual`. An image of another size gets
// the engine's "Wrong Image Sizes" message and an outcome that says so, instead of measures
// the engine never wrote. An abandoned comparison (EAbort) and a floating-point fault
// (EMathError) propagate.
[[nodiscard]] TOutcome CompareWithImage(TImageEnProcColor& engine, const TImageRows& image, bool lab,
                                        SizeMismatch mismatch = SizeMismatch::Announce, bool perceptual = false);
// The same with an image file; a file that cannot be read gives an outcome naming the fault.
[[nodiscard]] TOutcome CompareWithFile(TImageEnProcColor& engine, const QString& fileName, bool lab,
                                       SizeMismatch mismatch = SizeMismatch::Announce, bool perceptual = false);

// The encoder of the result files: the character set of the user's locale. The plain
// "C"/POSIX locale declares ASCII only; like Qt itself we take UTF-8 there, of which ASCII
// is a part, so that no character is lost.
[[nodiscard]] QStringEncoder EncoderForCodeset(const char* codeset);
[[nodiscard]] QStringEncoder LocaleEncoder();

// A pane's text as lines of bytes: split at line ends, a final line end ending the last
// line rather than starting an empty one, an empty text giving no line. Characters that the
// encoding lacks become "?".
[[nodiscard]] TTextLines PaneLines(const QString& text, QStringEncoder& encoder);

// Asks for a text file name (filter "Text File", "All Files"; default extension txt; asks
// before replacing a file). Empty when cancelled.
[[nodiscard]] QString ChooseResultFile(QWidget* parent);

// Saves the pane through the file chooser: CR LF after every line, the locale's encoding,
// no byte-order mark; an existing file is replaced only by a complete new one.
void SaveResultPane(QWidget* parent, const QPlainTextEdit& pane);

// Appends lines to a result pane.
void AppendLines(QPlainTextEdit& pane, const TTextLines& lines);

// The "Results:" group (GroupBox2) holding the result pane (Memo1): editable, both scroll
// bars, no word wrap.
void MakeResultsPane(QWidget* parent, QGroupBox*& group, QPlainTextEdit*& pane);

// Runs a button's work: an abandoned operation ends it quietly, any other error resets the
// progress bar and is shown in an error box. Nothing escapes into Qt's event handling.
void RunGuarded(QWidget* parent, TStatisticsContext& context, const std::function<void()>& work);

} // namespace vireo
