// PNG frames encoded on worker threads, several at a time: one frame's picture does not wait for
// the one before. A band of rows that is the same as in the picture before is not compressed
// again: its bytes are taken from that picture (most frames change a few rows). The files are
// written in frame order on threads of their own, so that the run goes on meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/png_writer.h"
#include "machine/machine.h"

namespace capture {

class PngEncoders {
    struct Band {
        hosts::PngBand png;
        bool done = false;
    };

public:
    // One picture being encoded, from copies of the frame's pixels and DAC.
    class Picture {
    public:
        // The PNG file's bytes, once encoded; empty if compression failed.
        const std::string& bytes() const { return bytes_; }

    private:
        friend class PngEncoders;
        machine::Frame frame_{};
        std::shared_ptr<const std::vector<machine::u8>> pixels_;
        machine::u8 dac_[768] = {};
        std::vector<std::shared_ptr<Band>> bands_;
        std::vector<int> own_bands_;  // the bands this picture compresses; the others come from earlier ones
        bool done_ = false;
        std::string bytes_;
    };

    // One file being written: a picture's bytes under a name.
    class File {
    public:
        // Once done: empty when the file was written, else the file and the reason, with the
        // errno of the failure.
        const std::string& error() const { return error_; }
        int error_number() const { return error_number_; }

    private:
        friend class PngEncoders;
        std::string path_;
        std::shared_ptr<Picture> picture_;
        bool done_ = false;
        bool written_ = false;
        std::string error_;
        int error_number_ = 0;
    };

    PngEncoders(bool four_by_three, unsigned threads);
    ~PngEncoders();
    PngEncoders(const PngEncoders&) = delete;
    PngEncoders& operator=(const PngEncoders&) = delete;

    // Pictures are encoded in the order given: each reuses bands of the one given before it.
    std::shared_ptr<Picture> encode(const machine::Frame& frame);
    // Files are written in the order given, each once its picture is encoded. After a file that
    // could not be written, no other is.
    std::shared_ptr<File> write(std::string path, std::shared_ptr<Picture> picture);
    bool done(const File& file);
    void wait(const File& file);
    // Ends the writing at once (a write elsewhere failed): the files given and not yet done are
    // never written. Returns the names of those written that the caller had not seen done, for it
    // to take away: its run ends before them.
    std::vector<std::string> stop_writing(const std::vector<std::shared_ptr<File>>& unseen);

private:
    void work();
    void write_files();
    bool file_ready() const;
    void wake_writer();

    const bool four_by_three_;
    std::mutex mutex_;
    // Each waiter waits on a condition of its own, woken only when it waits: a wake-up costs
    // about as much as compressing a band.
    std::condition_variable work_to_do_;   // encoders: a picture queued
    std::condition_variable bands_done_;   // encoders: the bands taken from earlier pictures
    std::condition_variable file_ready_;   // the writer: a file to write, its picture encoded
    std::condition_variable file_done_;    // the caller of wait()
    std::deque<std::shared_ptr<Picture>> queue_;
    std::deque<std::shared_ptr<File>> files_;
    int band_waiters_ = 0;
    int writers_asleep_ = 0;
    bool caller_waits_ = false;
    const File* awaited_ = nullptr;  // the file the caller waits for; none: for the writers to stop
    int writing_ = 0;        // files being written now
    bool stopped_ = false;   // no more files: one failed, or the run ended elsewhere
    bool closing_ = false;
    // The picture given before: its pixels and bands.
    machine::Frame last_frame_{};
    std::shared_ptr<const std::vector<machine::u8>> last_pixels_;
    std::vector<std::shared_ptr<Band>> last_bands_;
    std::vector<std::thread> threads_;
    std::vector<std::thread> writers_;
};

}  // namespace capture
