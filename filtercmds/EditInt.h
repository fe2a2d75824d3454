// An edit that holds a whole number within limits, paired with a slider in the filter and
// noise dialogs.
//
// Until a form gives it a change handler of its own, every change of the text is validated:
// a text that is not a number goes back to the last accepted value, a number above MaxInt
// becomes MaxInt and one below MinInt becomes MinInt. A form's handler replaces that
// validation; the text is then no longer corrected, and the last accepted value stays the
// fallback for a text that is not a number.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <functional>

namespace vireo {

class TEditInt : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int MinInt MEMBER MinInt)
    Q_PROPERTY(int MaxInt MEMBER MaxInt)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    explicit TEditInt(QWidget* parent = nullptr);

    std::int32_t MinInt = 0;
    std::int32_t MaxInt = 255;

    // The text as a number, or the last accepted value when it is not one. Not clamped.
    [[nodiscard]] std::int32_t Value() const;
    // Writes v clamped to MinInt..MaxInt (unchanged when the two limits are equal).
    void SetValue(std::int32_t v);

    // Replaces the built-in validation by the form's own handler for every text change.
    void SetOnChange(std::function<void()> handler);

    [[nodiscard]] std::int32_t LastAccepted() const { return lastAccepted_; }

private:
    void Changed();
    void Validate();

    std::int32_t lastAccepted_ = 0;
    std::function<void()> onChange_;
    int validationDepth_ = 0;
};

} // namespace vireo
