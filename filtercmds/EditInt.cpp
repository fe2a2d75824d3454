#include "EditInt.h"

namespace vireo {

namespace {

bool ToInt32(const QString& text, std::int32_t& out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

} // namespace

TEditInt::TEditInt(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TEditInt::Changed);
}

std::int32_t TEditInt::Value() const
{
    std::int32_t v = 0;
    return ToInt32(text(), v) ? v : lastAccepted_;
}

void TEditInt::SetValue(std::int32_t v)
{
    if (MinInt != MaxInt) {
        if (v < MinInt)
            v = MinInt;
        else if (v > MaxInt)
            v = MaxInt;
    }
    setText(QString::number(v));
}

void TEditInt::SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

void TEditInt::Changed()
{
    if (onChange_)
        onChange_();
    else
        Validate();
}

void TEditInt::Validate()
{
    // A corrected text is validated again, nested, and is then found valid. Limits set the
    // wrong way round (MinInt > MaxInt) would correct each other forever; the depth stops that.
    if (validationDepth_ >= 3)
        return;
    ++validationDepth_;
    std::int32_t v = 0;
    if (!ToInt32(text(), v)) {
        setText(QString::number(lastAccepted_));
    } else {
        lastAccepted_ = v;
        if (lastAccepted_ > MaxInt) {
            lastAccepted_ = MaxInt;
            setText(QString::number(MaxInt));
        }
        if (lastAccepted_ < MinInt) {
            lastAccepted_ = MinInt;
            setText(QString::number(MinInt));
        }
    }
    --validationDepth_;
}

} // namespace vireo
