// What the engine needs of the program around it: the image it works on, and a handful of
// services (refresh, notifications, undo caption, file output, message pump, message box).
// The workbench implements it over a document window, the command line and the tests
// over a plain image in memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vireo {

// An image reached one row at a time. Colour images have 24 bits per pixel: each row is a
// run of blue, green, red byte triples. Nothing is assumed about the distance between rows.
class TImageRows {
public:
    virtual ~TImageRows() = default;
    [[nodiscard]] virtual int Width() const = 0;
    [[nodiscard]] virtual int Height() const = 0;
    [[nodiscard]] virtual int BitsPerPixel() const = 0;
    [[nodiscard]] virtual std::uint8_t* ScanLine(int row) = 0;
    [[nodiscard]] virtual const std::uint8_t* ScanLine(int row) const = 0;
};

class TEngineHost {
public:
    virtual ~TEngineHost() = default;
    // The image the engine works on, read and written in place.
    [[nodiscard]] virtual TImageRows& Image() = 0;
    // Repaint whatever shows the image.
    virtual void Refresh() = 0;
    // The image has changed: the document becomes modified.
    virtual void ImageChanged() = 0;
    // Caption of the newest undo entry; nothing happens when there is none.
    virtual void SetNewestUndoCaption(const std::string& caption) = 0;
    // Write the image to a file whose extension chooses the format. Throws on failure.
    virtual void SaveImage(const std::string& fileName) = 0;
    // Let pending user-interface events run (repaints, key presses).
    virtual void ProcessMessages() = 0;
    // A message to the user, acknowledged before the call returns.
    virtual void ShowMessage(const std::string& text) = 0;
};

// Abandons an operation without a message to the user. Command handlers catch it silently.
class EAbort : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Operation abandoned"; }
};

// An operation that cannot run on what it was given (an unknown norm, an image that is not
// 24-bit colour). The image is untouched.
class EEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A floating-point fault of the quality measures: a zero denominator.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vireo
