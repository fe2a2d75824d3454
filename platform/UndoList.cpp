#include "UndoList.h"

#include <stdexcept>

namespace vireo {

void UndoList::SetLimit(int limit)
{
    limit_ = limit < 0 ? 0 : limit;
    Trim(0);
}

void UndoList::Trim(int room)
{
    while (!entries_.empty() && Count() + room > limit_)
        entries_.pop_front();
}

bool UndoList::Add(const Bitmap& image, std::string caption)
{
    if (image.Width() < 2 || image.Height() < 2 || limit_ == 0)
        return false;
    Trim(1);
    entries_.push_back(Entry{image, std::move(caption)});
    return true;
}

std::string UndoList::NewestCaption() const { return entries_.empty() ? std::string() : entries_.back().caption; }

void UndoList::SetNewestCaption(std::string caption)
{
    if (!entries_.empty())
        entries_.back().caption = std::move(caption);
}

UndoList::Entry UndoList::TakeNewest()
{
    if (entries_.empty())
        throw std::logic_error("UndoList::TakeNewest on an empty list");
    Entry e = std::move(entries_.back());
    entries_.pop_back();
    return e;
}

} // namespace vireo
