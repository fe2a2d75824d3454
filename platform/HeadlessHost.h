// An engine host without a window: the image lives in memory, files are written through
// ImageFile, messages go to a stream, and the undo list is reduced to its captions.
// The command line and the tests use it.
#pragma once

#include "Bitmap.h"
#include "EngineHost.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vireo {

class HeadlessHost : public TEngineHost {
public:
    explicit HeadlessHost(Bitmap image = {});

    [[nodiscard]] TImageRows& Image() override { return image_; }
    void Refresh() override { ++refreshCount; }
    void ImageChanged() override { ++imageChangedCount; }
    void SetNewestUndoCaption(const std::string& caption) override;
    void SaveImage(const std::string& fileName) override;
    void ProcessMessages() override;
    void ShowMessage(const std::string& text) override;

    [[nodiscard]] Bitmap& Picture() { return image_; }
    [[nodiscard]] const Bitmap& Picture() const { return image_; }

    // Adds an uncaptioned undo entry, as a command does before it runs an operation.
    void RecordUndo() { undoCaptions.emplace_back(); }

    // Called on every message pump; tests use it to press keys in the middle of an operation.
    std::function<void()> onProcessMessages;
    // Where messages go besides `messages`; null keeps them silent.
    std::ostream* messageStream = nullptr;

    std::vector<std::string> undoCaptions;   // oldest first
    std::vector<std::string> messages;
    std::vector<std::string> savedFiles;
    int refreshCount = 0;
    int imageChangedCount = 0;
    int pumpCount = 0;

private:
    Bitmap image_;
};

} // namespace vireo
