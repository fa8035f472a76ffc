#include "hosts/capture/png_encoders.h"

#include <algorithm>

#include "hosts/common/png_writer.h"

namespace capture {

PngEncoders::PngEncoders(bool four_by_three, unsigned threads) : four_by_three_(four_by_three) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
}

PngEncoders::~PngEncoders() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        queue_.clear();  // pictures nobody will write
    }
    work_to_do_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::shared_ptr<PngEncoders::Picture> PngEncoders::encode(const machine::Frame& frame) {
    auto picture = std::make_shared<Picture>();
    picture->pixels_.assign(frame.pixels, frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
    std::copy(frame.dac, frame.dac + 768, picture->dac_);
    picture->frame_ = frame;
    picture->frame_.pixels = picture->pixels_.data();
    picture->frame_.dac = picture->dac_;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(picture);
    }
    work_to_do_.notify_one();
    return picture;
}

bool PngEncoders::done(const Picture& picture) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return picture.done_;
}

void PngEncoders::wait(const Picture& picture) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_done_.wait(lock, [&] { return picture.done_; });
}

void PngEncoders::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_to_do_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        const std::shared_ptr<Picture> picture = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::string bytes = hosts::encode_frame_png(picture->frame_, four_by_three_);
        std::vector<machine::u8>().swap(picture->pixels_);  // only the file is kept
        lock.lock();
        picture->bytes_ = std::move(bytes);
        picture->done_ = true;
        work_done_.notify_all();
    }
}

}  // namespace capture
