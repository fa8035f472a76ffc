// PNG frames encoded on worker threads, several at a time: deflate is most of a PNG run's work,
// and one frame's picture does not wait for the one before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"

namespace capture {

class PngEncoders {
public:
    // One picture being encoded, from copies of the frame's pixels and DAC.
    class Picture {
    public:
        // The PNG file's bytes, once encoded; empty if libpng failed.
        const std::string& bytes() const { return bytes_; }

    private:
        friend class PngEncoders;
        machine::Frame frame_{};
        std::vector<machine::u8> pixels_;
        machine::u8 dac_[768] = {};
        bool done_ = false;
        std::string bytes_;
    };

    PngEncoders(bool four_by_three, unsigned threads);
    ~PngEncoders();
    PngEncoders(const PngEncoders&) = delete;
    PngEncoders& operator=(const PngEncoders&) = delete;

    std::shared_ptr<Picture> encode(const machine::Frame& frame);
    bool done(const Picture& picture);
    void wait(const Picture& picture);

private:
    void work();

    const bool four_by_three_;
    std::mutex mutex_;
    std::condition_variable work_to_do_;
    std::condition_variable work_done_;
    std::deque<std::shared_ptr<Picture>> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace capture
