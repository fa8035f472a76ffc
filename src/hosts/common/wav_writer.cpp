#include "hosts/common/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hosts {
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

bool WavWriter::open(const std::string& path, std::uint32_t sample_rate) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char h[44];
    header(h, sample_rate, 0);
    failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
    frames_ = 0;
    rate_ = sample_rate;
    return true;
}

void WavWriter::write(const std::int16_t* interleaved, std::size_t frame_count) {
    if (!file_) return;
    unsigned char buffer[4096];
    std::size_t done = 0;
    while (done < frame_count) {
        const std::size_t n = std::min<std::size_t>(frame_count - done, sizeof buffer / 4);
        for (std::size_t i = 0; i < n * 2; ++i) put16(buffer + i * 2, static_cast<std::uint16_t>(interleaved[done * 2 + i]));
        if (std::fwrite(buffer, 4, n, file_) != n) failed_ = true;
        done += n;
    }
    frames_ += frame_count;
}

bool WavWriter::close() {
    if (!file_) return !failed_;
    unsigned char h[44];
    header(h, rate_, frames_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_ && error_.empty()) error_ = "write failed";
    return !failed_;
}

}  // namespace hosts
