/*
 * Keeps whole-image snapshots in a deque, oldest at the front, and holds the count within the
 * limit by dropping from the front. Add can hand the dropped entries out so that PutBackOldest can
 * restore them afterwards.
 */
#include "UndoList.h"

#include <stdexcept>

namespace vireo {

void UndoList::SetLimit(int limit)
{
    // A negative limit is stored as 0, and Trim(0) drops any excess at once.
    limit_ = limit < 0 ? 0 : limit;
    Trim(0);
}

void UndoList::Trim(int room, std::vector<Entry>* dropped)
{
    // Drops from the oldest end until room more entries fit. With limit 5, five entries and room
    // 1, exactly one entry goes.
    while (!entries_.empty() && Count() + room > limit_) {
        if (dropped)
            dropped->push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
}

bool UndoList::Add(const Bitmap& image, std::string caption, std::vector<Entry>* dropped)
{
    // A limit of 0 records nothing, so Trim cannot empty the list and then overfill it.
    if (image.Width() < 2 || image.Height() < 2 || limit_ == 0)
        return false;
    Trim(1, dropped);
    entries_.push_back(Entry{image, std::move(caption)});
    return true;
}

void UndoList::PutBackOldest(std::vector<Entry> entries)
{
    // Walks the dropped entries from newest to oldest, pushing each to the front, which restores
    // their original order. It stops once the limit is reached, so the oldest of them are the ones
    // left out.
    for (auto it = entries.rbegin(); it != entries.rend() && Count() < limit_; ++it)
        entries_.push_front(std::move(*it));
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
