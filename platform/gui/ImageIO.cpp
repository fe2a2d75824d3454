/*
 * Loads and saves through ImageFile: every file name passes through NativeName, a loaded bitmap
 * reaches the view through SetLoadedImage, and a save writes the view's current bitmap with
 * Params.
 */
#include "ImageIO.h"

#include "ImageView.h"

#include <QFile>

namespace vireo {

std::string ImageIO::NativeName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

void ImageIO::LoadFromFile(const QString& fileName, Progress* progress, ImageFile::LoadNotes* notes)
{
    SetLoadedImage(ReadFile(fileName, progress, notes));
}

Bitmap ImageIO::ReadFile(const QString& fileName, Progress* progress, ImageFile::LoadNotes* notes)
{
    return ImageFile::Load(NativeName(fileName), progress, notes);
}

void ImageIO::SetLoadedImage(Bitmap image)
{
    // The bitmap is in place before ImageChange, so receivers of the image-changed signal see the
    // new image.
    view_.SetBitmap(std::move(image));
    view_.ImageChange();
}

void ImageIO::SaveToFile(const QString& fileName, Progress* progress) const
{
    ImageFile::Save(view_.IEBitmap(), NativeName(fileName), Params, progress);
}

} // namespace vireo
