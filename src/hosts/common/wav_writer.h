// A 16-bit stereo PCM WAV file written as the samples come; the sizes are fixed up on close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hosts {

class WavWriter {
public:
    // The format's sizes are 32-bit: the RIFF size (36 + data bytes) must fit, so a file holds at
    // most this many stereo frames (about 6 h 45 min at 44,100 Hz).
    static constexpr std::uint64_t MAX_FRAMES = (0xFFFFFFFFull - 36) / 4;

    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Returns false (and sets error()) when the file cannot be created.
    bool open(const std::string& path, std::uint32_t sample_rate);
    // False (and error() says why) from the first write that fails or would pass MAX_FRAMES; the
    // file then keeps what was written before it.
    bool write(const std::int16_t* interleaved, std::size_t frame_count);
    // Fixes the header; false when anything could not be written.
    bool close();
    bool is_open() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }
    std::uint64_t frames() const { return frames_; }

private:
    void fail(const std::string& reason);

    std::FILE* file_ = nullptr;
    std::vector<char> stream_buffer_;
    std::uint64_t frames_ = 0;
    std::uint32_t rate_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace hosts
