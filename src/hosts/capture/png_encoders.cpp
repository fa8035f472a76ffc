/*
 * Turns frames into PNG files in the background through two queues under one mutex. encode()
 * copies a frame, shares unchanged bands with the previous picture and queues it for work(), which
 * compresses the rest and assembles the PNG. write() pairs a picture with a path, and
 * write_files() takes files from the front once their pictures are done, so pictures may finish
 * out of order while files are still started in order. The last_ fields are used without the
 * mutex, and there is room for one waiting caller, so one thread should make the calls.
 */
#include "hosts/capture/png_encoders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hosts/common/output_file.h"

namespace capture {

namespace {

// Files are written on two threads: creating a file and filling the page cache is the kernel's
// work, most of a PNG run's once its pictures are compressed; a third gains nothing in one
// folder. A writer sleeps until this many files wait (or the caller waits for one): one wake-up
// for several small files.
constexpr unsigned WRITERS = 2;
constexpr std::size_t FILES_PER_WAKE_UP = 8;

}  // namespace

PngEncoders::PngEncoders(bool four_by_three, unsigned threads) : four_by_three_(four_by_three) {
    // Asking for 0 threads still starts one; without it no picture would be encoded and wait()
    // would not return.
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
    for (unsigned i = 0; i < WRITERS; ++i) writers_.emplace_back([this] { write_files(); });
}

PngEncoders::~PngEncoders() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a thread between testing its condition and falling asleep
        // cannot miss the wake-up.
        closing_ = true;
        queue_.clear();  // pictures nobody will write
        files_.clear();
    }
    work_to_do_.notify_all();
    bands_done_.notify_all();
    file_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (std::thread& thread : writers_) thread.join();
}

std::shared_ptr<PngEncoders::Picture> PngEncoders::encode(const machine::Frame& frame) {
    auto picture = std::make_shared<Picture>();
    const std::size_t size = static_cast<std::size_t>(frame.width) * frame.height;
    auto pixels = std::make_shared<const std::vector<machine::u8>>(frame.pixels, frame.pixels + size);
    std::copy(frame.dac, frame.dac + 768, picture->dac_);
    picture->frame_ = frame;
    // The copied frame still points at the caller's pixels and DAC, which may change before a
    // worker reads them; both pointers move to the picture's own copies.
    picture->frame_.pixels = pixels->data();
    picture->frame_.dac = picture->dac_;
    picture->frame_.changed_rows = nullptr;  // the machine's, for this frame only
    // A band whose frame rows are those of the picture before is that picture's band.
    const bool comparable = last_pixels_ && last_frame_.width == frame.width && last_frame_.height == frame.height;
    const int bands = hosts::frame_bands(frame);
    const std::size_t band_bytes = static_cast<std::size_t>(frame.width) * hosts::FRAME_BAND_ROWS;
    picture->bands_.resize(bands);
    for (int b = 0; b < bands; ++b) {
        const std::size_t at = band_bytes * b;
        // The last band may be short: were a band 64 rows, band 3 of a 320 by 200 frame would
        // start at byte 61,440 and hold 64,000 - 61,440 = 2,560.
        const std::size_t length = std::min(band_bytes, size - at);
        if (comparable && std::memcmp(pixels->data() + at, last_pixels_->data() + at, length) == 0) {
            // The shared band may not be compressed yet; work() waits for its done flag. A band
            // unchanged over five frames is one Band in all five pictures.
            picture->bands_[b] = last_bands_[b];
        } else {
            picture->bands_[b] = std::make_shared<Band>();
            picture->own_bands_.push_back(b);
        }
    }
    picture->pixels_ = pixels;
    last_frame_ = frame;
    last_pixels_ = std::move(pixels);
    last_bands_ = picture->bands_;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(picture);
    }
    work_to_do_.notify_one();
    return picture;
}

std::shared_ptr<PngEncoders::File> PngEncoders::write(std::string path, std::shared_ptr<Picture> picture) {
    auto file = std::make_shared<File>();
    file->path_ = std::move(path);
    file->picture_ = std::move(picture);
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(file);
    wake_writer();
    return file;
}

bool PngEncoders::done(const File& file) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return file.done_;
}

void PngEncoders::wait(const File& file) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Lifts the eight-file threshold: a writer is woken now if the front file is ready, else by
    // work() when its picture is done.
    caller_waits_ = true;
    awaited_ = &file;
    wake_writer();
    file_done_.wait(lock, [&] { return file.done_; });
    caller_waits_ = false;
    awaited_ = nullptr;
}

std::vector<std::string> PngEncoders::stop_writing(const std::vector<std::shared_ptr<File>>& unseen) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    file_ready_.notify_one();
    caller_waits_ = true;
    // Writes already under way are finished first, so written_ is final for the files looked at
    // below.
    file_done_.wait(lock, [&] { return writing_ == 0; });
    caller_waits_ = false;
    std::vector<std::string> written;
    for (const auto& file : unseen)
        if (file->written_) written.push_back(file->path_);
    return written;
}

// With the lock held.
bool PngEncoders::file_ready() const {
    // Only the front file counts, which keeps the order. After a stop it is ready even without its
    // picture, since it is just taken off the queue.
    return !files_.empty() && (stopped_ || files_.front()->picture_->done_);
}

// With the lock held: wakes the writer when there is enough to do.
void PngEncoders::wake_writer() {
    // With three files waiting and no caller, the writers sleep on; the eighth file wakes one,
    // provided the front picture is done.
    if (writers_asleep_ > 0 && file_ready() && (files_.size() >= FILES_PER_WAKE_UP || caller_waits_)) file_ready_.notify_one();
}

void PngEncoders::write_files() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The threshold applies to sleeping writers only: one that is awake goes on while the
        // front file is ready, however few remain.
        if (!file_ready()) {
            ++writers_asleep_;
            file_ready_.wait(lock, [&] {
                return closing_ || (file_ready() && (files_.size() >= FILES_PER_WAKE_UP || caller_waits_ || stopped_));
            });
            --writers_asleep_;
        }
        // Must come before front(): the destructor has emptied the queue by then.
        if (closing_) return;
        const std::shared_ptr<File> file = std::move(files_.front());
        files_.pop_front();
        if (!stopped_) {
            ++writing_;
            lock.unlock();
            // Read without the lock: a picture's bytes do not change once it is done.
            const std::string& bytes = file->picture_->bytes();
            std::string error = bytes.empty() ? file->path_ + ": cannot encode PNG" : hosts::write_file(file->path_, bytes);
            // Read before the mutex is taken again, as later library calls may change errno.
            const int error_number = error.empty() ? 0 : errno;
            lock.lock();
            --writing_;
            file->written_ = error.empty();
            file->error_ = std::move(error);
            file->error_number_ = error_number;
            if (!file->written_) stopped_ = true;
        }
        file->picture_.reset();
        file->done_ = true;
        // With awaited_ set, that file alone wakes the caller; with none, stop_writing() is
        // waiting for the last write under way to end.
        if (caller_waits_ && (file.get() == awaited_ || (!awaited_ && writing_ == 0))) file_done_.notify_one();
    }
}

void PngEncoders::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_to_do_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        const std::shared_ptr<Picture> picture = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::vector<hosts::PngBand> own;
        // Compressed outside the lock into a local vector, then published under it, because
        // workers on later pictures test the same done flags.
        for (const int b : picture->own_bands_) own.push_back(hosts::deflate_frame_band(picture->frame_, four_by_three_, b));
        lock.lock();
        for (std::size_t i = 0; i < own.size(); ++i) {
            Band& band = *picture->bands_[picture->own_bands_[i]];
            band.png = std::move(own[i]);
            band.done = true;
        }
        if (!own.empty() && band_waiters_ > 0) bands_done_.notify_all();
        // The other bands belong to pictures taken before this one, which compress theirs before
        // they wait for any: this wait ends.
        const auto all_done = [&] {
            return std::all_of(picture->bands_.begin(), picture->bands_.end(), [](const auto& band) { return band->done; });
        };
        if (!all_done()) {
            ++band_waiters_;
            bands_done_.wait(lock, [&] { return closing_ || all_done(); });
            --band_waiters_;
            if (closing_) return;
        }
        lock.unlock();
        // The bands can be read unlocked: nothing writes to one after its done flag is set.
        std::vector<const hosts::PngBand*> bands;
        for (const auto& band : picture->bands_) bands.push_back(&band->png);
        std::string bytes = hosts::frame_png(picture->frame_, four_by_three_, bands);
        lock.lock();
        // From here frame_.pixels points at nothing valid. Bands that later pictures share live on
        // through their own pointers.
        picture->pixels_.reset();  // only the file is kept
        picture->bands_.clear();
        picture->bytes_ = std::move(bytes);
        picture->done_ = true;
        wake_writer();
    }
}

}  // namespace capture
