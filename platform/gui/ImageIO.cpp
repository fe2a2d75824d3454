#include "ImageIO.h"

#include "ImageView.h"

#include <QFile>

namespace vireo {

std::string ImageIO::NativeName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

void ImageIO::LoadFromFile(const QString& fileName)
{
    Bitmap image = ImageFile::Load(NativeName(fileName));
    view_.SetBitmap(std::move(image));
    view_.ImageChange();
}

void ImageIO::SaveToFile(const QString& fileName) const { ImageFile::Save(view_.IEBitmap(), NativeName(fileName), Params); }

} // namespace vireo
