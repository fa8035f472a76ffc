#include "hosts/common/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "hosts/common/output_file.h"

namespace hosts {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    out.append(bytes, 4);
}

// A chunk's length, type, data and the CRC-32 of type and data. The data is already at the end
// of `out`, `size` bytes after the room left for the length and type at `at`.
void close_chunk(std::string& out, std::size_t at, const char (&type)[5], std::size_t size) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(static_cast<std::uint32_t>(size) >> (24 - 8 * i));
    std::memcpy(&out[at + 4], type, 4);
    put_u32(out, libdeflate_crc32(0, out.data() + at + 4, size + 4));
}

void put_chunk(std::string& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    const std::size_t at = out.size();
    out.append(8, '\0');
    if (size != 0) out.append(reinterpret_cast<const char*>(data), size);
    close_chunk(out, at, type, size);
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor for each thread that writes pictures, made at its first picture. Level 1 is
// libdeflate's quickest: a frame's runs of one index compress several times faster than with
// zlib's quickest, and smaller.
libdeflate_compressor* compressor() {
    thread_local const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(1));
    return c.get();
}

// A picture as a PNG file's bytes: 8-bit samples of `channels` (1: indices into `palette`, which
// holds `colours` RGB entries; 3: RGB), each row `width * channels` bytes. Empty if it could not
// be compressed.
std::string encode(int width, int height, int channels, const std::uint8_t* pixels, const std::uint8_t* palette,
                   int colours) {
    libdeflate_compressor* deflate = compressor();
    if (!deflate) return std::string();
    // Each row after its filter byte; no filter: it does not help palette indices, and the
    // pictures written by the thousand are frames.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> raw((row_bytes + 1) * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = &raw[(row_bytes + 1) * y];
        row[0] = 0;
        std::memcpy(row + 1, pixels + row_bytes * y, row_bytes);
    }

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;                     // bits per sample
    header[9] = channels == 1 ? 3 : 2; // indexed or RGB; deflate, no filter method but 0, no interlace
    put_chunk(out, "IHDR", header, sizeof header);
    if (channels == 1) put_chunk(out, "PLTE", palette, static_cast<std::size_t>(colours) * 3);

    const std::size_t at = out.size();
    const std::size_t bound = libdeflate_zlib_compress_bound(deflate, raw.size());
    out.resize(at + 8 + bound);
    const std::size_t size = libdeflate_zlib_compress(deflate, raw.data(), raw.size(), &out[at + 8], bound);
    if (size == 0) return std::string();
    out.resize(at + 8 + size);
    close_chunk(out, at, "IDAT", size);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace

std::string encode_frame_png(const machine::Frame& frame, bool four_by_three) {
    const ImageSize size = image_size(frame, four_by_three);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(size.width) * size.height);
    frame_to_indices(frame, size, indices.data());
    std::uint8_t rgb[256 * 3];
    dac_to_rgb(frame.dac, rgb);
    // The palette up to the highest index the picture uses (a text screen uses 64).
    const int colours = indices.empty() ? 1 : *std::max_element(indices.begin(), indices.end()) + 1;
    return encode(size.width, size.height, 1, indices.data(), rgb, colours);
}

std::string write_png(const std::string& path, const RgbImage& image) {
    const std::string bytes =
        encode(image.width, image.height, 3, reinterpret_cast<const std::uint8_t*>(image.pixels.data()), nullptr, 0);
    if (bytes.empty()) return path + ": cannot encode PNG";
    return write_file(path, bytes);
}

}  // namespace hosts
