// A 16-bit stereo PCM WAV file written as the samples come; the sizes are fixed up on close to
// what reached the file, also when a write failed (a full disk) and the file holds less. Where
// the output cannot seek (a pipe, a FIFO, a terminal) the header says from the start that the
// sound goes on to the end of the stream, as ffmpeg writes one: both sizes 0xFFFFFFFF, which
// sox, ffmpeg, Python's wave and libsndfile read to the end.
#pragma once

#include <cstdint>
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

    // Returns false (and sets error()) when the file cannot be created. A FIFO waiting for its
    // reader gives way to a stop signal (hosts/common/stop_signal.h), with the error "interrupted".
    bool open(const std::string& path, std::uint32_t sample_rate);
    // False (and error() says why) from the first write that fails or would pass MAX_FRAMES; the
    // file then keeps what was written before it. A reader of a pipe that went away is no
    // failure: the run is asked to stop (hosts::reader_went_away) and the rest is dropped.
    bool write(const std::int16_t* interleaved, std::size_t frame_count);
    // Fixes the header for the whole frames in the file; false when anything could not be written.
    bool close();
    bool is_open() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    // The frames that reached the file (all of them once close() succeeded).
    std::uint64_t frames() const { return file_bytes_ > 44 ? (file_bytes_ - 44) / 4 : 0; }

private:
    void fail(const std::string& reason);
    // Hands the buffer to the file; what the file took is counted even when it took only part.
    bool flush();

    int fd_ = -1;
    bool created_ = false;
    std::string path_;
    std::vector<unsigned char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t accepted_frames_ = 0;  // given to write(), for the size limit
    std::uint64_t file_bytes_ = 0;       // header and sound that reached the file
    std::uint64_t reserved_ = 0;         // bytes of the file the file system was asked to make room for
    bool reserving_ = true;              // false once it could not
    std::uint32_t rate_ = 0;
    bool failed_ = false;
    bool refused_ = false;  // the file took no more
    bool streaming_ = false;  // the output cannot seek: the header is written once, with open sizes
    std::string error_;
};

}  // namespace hosts
