// A list of whole-image snapshots with captions, newest last, holding at most Limit()
// entries. The document keeps two: one for undo and one for redo.
#pragma once

#include "Bitmap.h"

#include <deque>
#include <string>
#include <vector>

namespace vireo {

class UndoList {
public:
    struct Entry {
        Bitmap image;
        std::string caption;
    };

    // The platform's default depth; documents opened through the file commands use 5.
    static constexpr int DefaultLimit = 1;

    [[nodiscard]] int Count() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] bool IsEmpty() const { return entries_.empty(); }
    [[nodiscard]] int Limit() const { return limit_; }
    // A smaller limit drops the oldest entries at once.
    void SetLimit(int limit);

    // Records a snapshot. Images smaller than 2 x 2 pixels are not recorded (returns false).
    // A full list first drops its oldest entries, handing them to `dropped` when given.
    bool Add(const Bitmap& image, std::string caption, std::vector<Entry>* dropped = nullptr);
    // Puts entries dropped by Add back in front of the oldest, as far as the limit allows
    // (oldest first, as Add handed them out).
    void PutBackOldest(std::vector<Entry> entries);

    // Caption of the newest entry, "" when the list is empty.
    [[nodiscard]] std::string NewestCaption() const;
    // Nothing happens when the list is empty.
    void SetNewestCaption(std::string caption);
    [[nodiscard]] const Entry& Newest() const { return entries_.back(); }
    // Removes the newest entry and hands it over. The list must not be empty.
    Entry TakeNewest();
    void Clear() { entries_.clear(); }
    // Oldest first.
    [[nodiscard]] const std::deque<Entry>& Entries() const { return entries_; }

private:
    void Trim(int room, std::vector<Entry>* dropped = nullptr);
    std::deque<Entry> entries_;
    int limit_ = DefaultLimit;
};

} // namespace vireo
