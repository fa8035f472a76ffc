#include "hosts/common/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hosts {

namespace {
constexpr std::size_t STREAM_BUFFER_BYTES = 256 * 1024;
}
namespace {

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void header(unsigned char* h, std::uint32_t rate, std::uint64_t frames) {
    const std::uint64_t bytes = frames * 4;
    const std::uint32_t data = bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(bytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);      // PCM
    put16(h + 22, 2);      // stereo
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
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
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    // Minutes of sound are tens of megabytes: written in large pieces, each write call costs
    // the kernel little beside the copy.
    stream_buffer_.resize(STREAM_BUFFER_BYTES);
    std::setvbuf(file_, stream_buffer_.data(), _IOFBF, stream_buffer_.size());
    unsigned char h[44];
    header(h, sample_rate, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) fail(std::strerror(errno));
    frames_ = 0;
    rate_ = sample_rate;
    return true;
}

bool WavWriter::write(const std::int16_t* interleaved, std::size_t frame_count) {
    if (!file_ || failed_) return false;
    if (frame_count > MAX_FRAMES - frames_) {
        fail("the sound would pass the 4 GiB size limit of the WAV format");
        return false;
    }
    unsigned char buffer[4096];
    std::size_t done = 0;
    while (done < frame_count) {
        const std::size_t n = std::min<std::size_t>(frame_count - done, sizeof buffer / 4);
        for (std::size_t i = 0; i < n * 2; ++i) put16(buffer + i * 2, static_cast<std::uint16_t>(interleaved[done * 2 + i]));
        if (std::fwrite(buffer, 4, n, file_) != n) {
            fail(std::strerror(errno));
            return false;
        }
        done += n;
        frames_ += n;
    }
    return true;
}

bool WavWriter::close() {
    if (!file_) return !failed_;
    // The header gets the length of what reached the file, also after a failed write.
    if (std::fflush(file_) != 0) fail(std::strerror(errno));
    unsigned char h[44];
    header(h, rate_, frames_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h ||
        std::fflush(file_) != 0)
        fail(std::strerror(errno));
    if (std::fclose(file_) != 0) fail(std::strerror(errno));
    file_ = nullptr;
    if (failed_ && error_.empty()) error_ = "write failed";
    return !failed_;
}

}  // namespace hosts
