/*
 * Serves the engine's host calls without a window: saves go through ImageFile, while pumps,
 * messages and saved names are counted or kept for inspection afterwards.
 */
#include "HeadlessHost.h"

#include "ImageFile.h"

#include <ostream>
#include <utility>

namespace vireo {

HeadlessHost::HeadlessHost(Bitmap image) : image_(std::move(image)) {}

void HeadlessHost::SetNewestUndoCaption(const std::string& caption)
{
    // Renames only the newest entry RecordUndo added; with none, the caption is dropped.
    if (!undoCaptions.empty())
        undoCaptions.back() = caption;
}

void HeadlessHost::SaveImage(const std::string& fileName)
{
    ImageFile::Save(image_, fileName);
    // Recorded only after the save returns, so a save that throws leaves no entry.
    savedFiles.push_back(fileName);
}

void HeadlessHost::ProcessMessages()
{
    ++pumpCount;
    if (onProcessMessages)
        onProcessMessages();
}

void HeadlessHost::ShowMessage(const std::string& text)
{
    messages.push_back(text);
    if (messageStream)
        *messageStream << text << '\n';
}

} // namespace vireo
