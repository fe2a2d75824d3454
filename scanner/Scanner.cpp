/*
 * Implements the free helpers and the ScanParams methods declared in Scanner.h. ScanPages turns
 * the asynchronous sink of a ScannerAccess into a blocking loop on the calling thread: the sink
 * queues events under a mutex, and the caller drains them, waking at least every 100 ms to poll
 * `cancel`. ScanToBitmap is ScanPages limited to one image. ScanParams keeps its selected index
 * pointing at the same device across relistings, and Update and ReadCapabilities negotiate through
 * the access and copy the answer back through Take.
 */
#include "Scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vireo {

std::string ScannerSource::Label() const
{
    std::string label;
    // Vendor and model are joined by one space, skipping empty ones; device "test:0", vendor "A",
    // model "B" gives "test:0 - A B", and with both empty just "test:0".
    for (const std::string* part : {&vendor, &model}) {
        if (part->empty())
            continue;
        label += (label.empty() ? "" : " ") + *part;
    }
    return label.empty() ? device : device + " - " + label;
}

std::string PixelTypeName(int pixelType)
{
    switch (pixelType) {
    case PixelBlackWhite: return "Black&White";
    case PixelGray: return "GrayScale";
    case PixelRgb: return "RGB";
    default: return {};
    }
}

double ScanOption::Clamp(double v) const
{
    switch (constraint) {
    case Constraint::Range: {
        v = std::clamp(v, min, max);
        // Snaps to the nearest step counted from min, then caps at max because rounding can
        // overshoot; min 0, max 10, step 4, v 10 gives round(2.5)·4 = 12, capped to 10.
        if (step > 0)
            v = std::min(max, min + std::round((v - min) / step) * step);
        return v;
    }
    case Constraint::NumberList: {
        if (numbers.empty())
            return v;
        // On a tie, min_element keeps whichever equally near value comes first in the list.
        return *std::min_element(numbers.begin(), numbers.end(),
                                 [v](double a, double b) { return std::abs(a - v) < std::abs(b - v); });
    }
    default: return v;
    }
}

int ScanPages(ScannerAccess& access, const std::string& device, const ScanSettings& settings,
              const std::function<void(const ScanEvent&)>& page, const std::function<void(int)>& progress,
              const std::function<bool()>& cancel)
{
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<ScanEvent> events;
    };
    // The sink captures its own share of the queue, so the queue stays alive for as long as the
    // sink is held, even after this call returns.
    auto queue = std::make_shared<Queue>();
    const std::uint64_t job = access.StartScan(device, settings, [queue](const ScanEvent& e) {
        ScanEvent copy = e;
        copy.rows.clear();  // only the progress is wanted here
        {
            std::lock_guard lock(queue->mutex);
            queue->events.push_back(std::move(copy));
        }
        queue->ready.notify_one();
    });
    bool askedToStop = false;
    int pages = 0;
    for (;;) {
        std::unique_lock lock(queue->mutex);
        // Waits at most 100 ms, so `cancel` is polled about ten times a second even when no events
        // arrive.
        queue->ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue->events.empty(); });
        while (!queue->events.empty()) {
            ScanEvent e = std::move(queue->events.front());
            queue->events.pop_front();
            // Events carrying another job number are dropped.
            if (e.job != job)
                continue;
            // The lock is released while callbacks run, so the sink can keep queueing from its own
            // thread in the meantime.
            lock.unlock();
            switch (e.kind) {
            case ScanEvent::Kind::Rows:
                if (progress)
                    progress(e.percent);
                break;
            case ScanEvent::Kind::Page:
            case ScanEvent::Kind::Finished:
                // A Finished event without an image, as an all-pages scan sends, ends the scan
                // without counting a page.
                if (e.image) {
                    ++pages;
                    try {
                        page(e);
                    } catch (...) {
                        // If `page` throws, the scan is asked to stop before the exception is
                        // passed on.
                        access.CancelScan(job);
                        throw;
                    }
                }
                if (e.kind == ScanEvent::Kind::Finished)
                    return pages;
                break;
            case ScanEvent::Kind::Failed: throw ScannerError(e.message);
            case ScanEvent::Kind::Cancelled: throw ScanCancelled();
            default: break;
            }
            lock.lock();
        }
        lock.unlock();
        // CancelScan is sent only once; the loop then keeps draining until the Cancelled event
        // arrives and throws ScanCancelled.
        if (!askedToStop && cancel && cancel()) {
            askedToStop = true;
            access.CancelScan(job);
        }
    }
}

Bitmap ScanToBitmap(ScannerAccess& access, const std::string& device, const ScanSettings& settings,
                    const std::function<void(int)>& progress, const std::function<bool()>& cancel)
{
    ScanSettings one = settings;
    // Forces a single image; the page callback moves that image out of the event's shared Bitmap.
    one.allPages = false;
    Bitmap image;
    ScanPages(
        access, device, one, [&](const ScanEvent& e) { image = std::move(*e.image); }, progress, cancel);
    return image;
}

std::string ScanParams::Clip(const std::string& s)
{
    // At most 32 characters, never cutting a UTF-8 sequence in two.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted; the cut falls
        // just before the first byte of the 33rd character.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            continue;
        if (chars == kIdentityLength)
            return s.substr(0, i);
        ++chars;
    }
    return s;
}

const std::vector<ScannerSource>& ScanParams::ListSources(ScannerAccess& access)
{
    // The chosen device name is taken before the list is replaced, falling back to
    // preferredDevice; selected_ becomes -1 when that name is no longer listed.
    const std::string wanted =
        selected_ >= 0 && selected_ < static_cast<int>(sources_.size()) ? sources_[std::size_t(selected_)].device
                                                                         : preferredDevice;
    sources_ = access.Sources();
    const auto it = std::find_if(sources_.begin(), sources_.end(),
                                 [&](const ScannerSource& s) { return s.device == wanted; });
    selected_ = it == sources_.end() ? -1 : static_cast<int>(it - sources_.begin());
    return sources_;
}

void ScanParams::SelectSource(int position)
{
    // -1 is accepted as no selection; the message counts from 1, so position 4 reports "scanner
    // number 5".
    if (position < -1 || position >= static_cast<int>(sources_.size()))
        throw ScannerError("There is no scanner number " + std::to_string(position + 1) + ".");
    selected_ = position;
}

std::string ScanParams::SelectedDevice() const
{
    if (selected_ < 0 || selected_ >= static_cast<int>(sources_.size()))
        throw ScannerError("No scanner found.");
    return sources_[static_cast<std::size_t>(selected_)].device;
}

int ScanParams::IndexOfPixelType(int type) const
{
    const auto it = std::find(pixelTypes_.begin(), pixelTypes_.end(), type);
    return it == pixelTypes_.end() ? -1 : static_cast<int>(it - pixelTypes_.begin());
}

ScanSettings ScanParams::Settings() const
{
    ScanSettings s;
    // A pixel type is asked for only after a negotiation has listed some; resolutions only when
    // positive, so 0 leaves the device's own.
    if (!pixelTypes_.empty())
        s.pixelType = pixelType;
    if (xResolution > 0)
        s.xResolution = xResolution;
    if (yResolution > 0)
        s.yResolution = yResolution;
    s.frameEnabled = frameEnabled;
    s.frameInches = frame_;
    if (!source.empty())
        s.source = source;
    return s;
}

void ScanParams::Update(ScannerAccess& access) { Take(access.Negotiate(SelectedDevice(), Settings())); }

void ScanParams::ReadCapabilities(ScannerAccess& access)
{
    // Empty settings ask for nothing, so the values read back are the device's current ones.
    Take(access.Negotiate(SelectedDevice(), ScanSettings{}));
}

void ScanParams::Take(const ScanCapabilities& caps)
{
    pixelTypes_ = caps.pixelTypes;
    pixelType = caps.pixelType;
    xResolution = caps.xResolution;
    yResolution = caps.yResolution;
    // The frame is kept when the device reports none, while every other field is overwritten even
    // with empty values.
    if (caps.hasFrame) {
        frame_ = caps.frameInches;
        maxFrame_ = caps.maxFrameInches;
    }
    sourceChoices_ = caps.sources;
    source = caps.source;
}

} // namespace vireo
