#include "hosts/common/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "hosts/common/output_file.h"

namespace hosts {

namespace {

// Minutes of sound are tens of megabytes: written in large pieces, each write call costs the
// kernel little beside the copy.
constexpr std::size_t BUFFER_BYTES = 256 * 1024;
constexpr std::size_t HEADER_BYTES = 44;
constexpr off_t RESERVE_BYTES = 8 << 20;

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The sizes of a stream whose length is not known when its header goes out: "to the end".
constexpr std::uint32_t OPEN_SIZE = 0xFFFFFFFFu;

void header(unsigned char* h, std::uint32_t rate, std::uint64_t frames, bool streaming = false) {
    const std::uint64_t bytes = frames * 4;
    const std::uint32_t data = bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(bytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, streaming ? OPEN_SIZE : 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);      // PCM
    put16(h + 22, 2);      // stereo
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, streaming ? OPEN_SIZE : data);
}

}  // namespace

WavWriter::~WavWriter() { close(); }

void WavWriter::fail(const std::string& reason) {
    if (!failed_) error_ = reason;
    failed_ = true;
}

bool WavWriter::open(const std::string& path, std::uint32_t sample_rate) {
    failed_ = false;
    error_.clear();
    fd_ = open_output_fd(path, &created_);
    if (fd_ < 0) {
        error_ = path + ": " + (errno == EINTR ? "interrupted" : std::strerror(errno));
        return false;
    }
    path_ = path;
    refused_ = false;
    // A header written now is the one the reader gets.
    streaming_ = ::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE;
    buffer_.resize(BUFFER_BYTES);
    header(buffer_.data(), sample_rate, 0, streaming_);
    buffered_ = HEADER_BYTES;
    accepted_frames_ = 0;
    file_bytes_ = 0;
    reserved_ = 0;
    reserving_ = true;
    rate_ = sample_rate;
    return true;
}

bool WavWriter::flush() {
    // Room for the next megabytes reserved ahead of the writes (the size stays what was written):
    // the file system then allocates blocks in large pieces, not one at a time as writes come.
    // Where it cannot, the writes go as before.
#if defined(__linux__)
    if (reserving_ && !streaming_ && file_bytes_ + buffered_ > reserved_) {
        reserving_ = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_), RESERVE_BYTES) == 0;
        reserved_ += RESERVE_BYTES;
    }
#endif
    std::size_t done = 0;
    while (done < buffered_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffered_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && reader_went_away(errno)) {
            refused_ = true;
            break;
        }
        if (n <= 0) {
            fail(n < 0 ? std::strerror(errno) : "write failed");
            refused_ = true;
            break;
        }
        done += static_cast<std::size_t>(n);
        file_bytes_ += static_cast<std::size_t>(n);
    }
    buffered_ = 0;
    return !refused_;
}

bool WavWriter::write(const std::int16_t* interleaved, std::size_t frame_count) {
    if (fd_ < 0 || failed_) return false;
    if (refused_) return true;  // the reader went away: nothing more is wanted
    if (frame_count > MAX_FRAMES - accepted_frames_) {
        fail("the sound would pass the 4 GiB size limit of the WAV format");
        return false;
    }
    accepted_frames_ += frame_count;
    for (std::size_t done = 0; done < frame_count;) {
        if (buffered_ + 4 > buffer_.size() && !flush()) return !failed_;
        const std::size_t n = std::min(frame_count - done, (buffer_.size() - buffered_) / 4);
        unsigned char* out = buffer_.data() + buffered_;
        // A WAV's samples are little-endian, as this processor's are most likely: then a copy.
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(out, interleaved + done * 2, n * 4);
        else
            for (std::size_t i = 0; i < n * 2; ++i) put16(out + i * 2, static_cast<std::uint16_t>(interleaved[done * 2 + i]));
        buffered_ += n * 4;
        done += n;
    }
    return true;
}

bool WavWriter::close() {
    if (fd_ < 0) return !failed_;
    // What came before a refusal of the size limit is still written.
    if (!refused_) flush();
    struct stat info {};
    const bool regular = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    if (file_bytes_ < HEADER_BYTES) {
        // Not even the header is there: nothing a reader could use.
        ::close(fd_);
        fd_ = -1;
        remove_partial(path_, created_);
        file_bytes_ = 0;
        return !failed_;
    }
    if (streaming_) {
        // The header said "to the end" when it went out.
        if (::close(fd_) != 0 && !refused_) fail(std::strerror(errno));
        fd_ = -1;
        return !failed_;
    }
    // The header describes the whole frames that reached the file, and the file holds no more
    // (nor the room reserved past them).
    const std::uint64_t frames = this->frames();
    if (regular && (file_bytes_ != HEADER_BYTES + frames * 4 || reserved_ > file_bytes_) && ::ftruncate(fd_, static_cast<off_t>(HEADER_BYTES + frames * 4)) == 0)
        file_bytes_ = HEADER_BYTES + frames * 4;
    unsigned char h[HEADER_BYTES];
    header(h, rate_, frames);
    if (::pwrite(fd_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) fail(std::strerror(errno));
    if (::close(fd_) != 0) fail(std::strerror(errno));
    fd_ = -1;
    if (failed_ && error_.empty()) error_ = "write failed";
    return !failed_;
}

}  // namespace hosts
