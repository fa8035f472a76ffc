#include "hosts/common/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "hosts/common/output_file.h"

namespace hosts {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    out.append(bytes, 4);
}

// Ends the chunk begun at `at` (its length, then its type and data): the length filled in, the
// CRC-32 of type and data after them.
void end_chunk(std::string& out, std::size_t at) {
    const std::size_t size = out.size() - at - 8;
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(static_cast<std::uint32_t>(size) >> (24 - 8 * i));
    put_u32(out, libdeflate_crc32(0, out.data() + at + 4, size + 4));
}

std::size_t begin_chunk(std::string& out, const char (&type)[5]) {
    const std::size_t at = out.size();
    out.append(4, '\0');
    out.append(type, 4);
    return at;
}

// One raw deflate stream for each thread that compresses bands, set up at its first band. zlib:
// libdeflate compresses whole buffers only, and a band must end with a flush that is not the end
// of the stream. Runs of one byte only: a picture's indices repeat, they rarely match far back.
struct Deflater {
    z_stream z{};
    bool ready = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
};

// Rows of `row_bytes` each as a band, with no row filter: it does not help palette indices.
PngBand deflate_rows(const std::uint8_t* rows, std::size_t row_bytes, int count) {
    thread_local Deflater deflater;
    thread_local std::vector<std::uint8_t> raw;
    PngBand band;
    band.size = (row_bytes + 1) * count;
    raw.resize(band.size);
    for (int y = 0; y < count; ++y) {
        std::uint8_t* row = &raw[(row_bytes + 1) * y];
        row[0] = 0;
        std::memcpy(row + 1, rows + row_bytes * y, row_bytes);
    }
    band.highest = band.size == 0 ? 0 : *std::max_element(raw.begin(), raw.end());
    band.adler = libdeflate_adler32(1, raw.data(), raw.size());
    z_stream& z = deflater.z;
    if (!deflater.ready || deflateReset(&z) != Z_OK) return band;
    // Fresh for each band, so that a band's bytes depend on its rows alone. A sync flush ends it
    // on a byte boundary with the stream still open.
    std::string out(deflateBound(&z, band.size) + 16, '\0');
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0 || z.avail_out == 0) return band;
    out.erase(out.size() - z.avail_out);
    band.deflated = std::move(out);
    return band;
}

// A PNG file of 8-bit samples, `channels` of them a pixel (1: indices into the palette's
// `colours` RGB entries; 3: RGB), from the bands of its rows in order.
std::string png_file(int width, int height, int channels, const std::uint8_t* palette,
                     const std::vector<const PngBand*>& bands) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::size_t at = begin_chunk(out, "IHDR");
    put_u32(out, static_cast<std::uint32_t>(width));
    put_u32(out, static_cast<std::uint32_t>(height));
    // Bits per sample, indexed or RGB colour, deflate, no filter method but the one, no interlace.
    out += {8, static_cast<char>(channels == 1 ? 3 : 2), 0, 0, 0};
    end_chunk(out, at);
    if (channels == 1) {
        int highest = 0;
        for (const PngBand* band : bands) highest = std::max(highest, band->highest);
        at = begin_chunk(out, "PLTE");
        out.append(reinterpret_cast<const char*>(palette), static_cast<std::size_t>(highest + 1) * 3);
        end_chunk(out, at);
    }
    at = begin_chunk(out, "IDAT");
    out += {0x78, 0x01};  // a zlib stream: deflate with a 32 KB window, compressed for speed
    std::uint32_t adler = 1;
    for (const PngBand* band : bands) {
        if (band->deflated.empty()) return std::string();
        out += band->deflated;
        adler = static_cast<std::uint32_t>(adler32_combine(adler, band->adler, static_cast<z_off_t>(band->size)));
    }
    out += {0x03, 0x00};  // the last block: empty, fixed codes
    put_u32(out, adler);
    end_chunk(out, at);
    end_chunk(out, begin_chunk(out, "IEND"));
    return out;
}

// Bands compressed here, all at once, in the form the file is made from.
std::vector<const PngBand*> in_order(const std::vector<PngBand>& bands) {
    std::vector<const PngBand*> pointers;
    for (const PngBand& band : bands) pointers.push_back(&band);
    return pointers;
}

}  // namespace

PngBand deflate_frame_band(const machine::Frame& frame, bool four_by_three, int band) {
    const ImageSize size = image_size(frame, four_by_three);
    const int first = first_image_row(frame, size, band * FRAME_BAND_ROWS);
    const int last = first_image_row(frame, size, std::min<int>(frame.height, (band + 1) * FRAME_BAND_ROWS));
    thread_local std::vector<std::uint8_t> indices;
    indices.resize(static_cast<std::size_t>(size.width) * (last - first));
    frame_rows_to_indices(frame, size, first, last, indices.data());
    return deflate_rows(indices.data(), static_cast<std::size_t>(size.width), last - first);
}

std::string frame_png(const machine::Frame& frame, bool four_by_three, const std::vector<const PngBand*>& bands) {
    const ImageSize size = image_size(frame, four_by_three);
    std::uint8_t rgb[256 * 3];
    dac_to_rgb(frame.dac, rgb);
    return png_file(size.width, size.height, 1, rgb, bands);
}

std::string encode_frame_png(const machine::Frame& frame, bool four_by_three) {
    std::vector<PngBand> bands;
    for (int b = 0; b < frame_bands(frame); ++b) bands.push_back(deflate_frame_band(frame, four_by_three, b));
    return frame_png(frame, four_by_three, in_order(bands));
}

std::string write_png(const std::string& path, const RgbImage& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    std::vector<PngBand> bands;
    for (int y = 0; y < image.height; y += FRAME_BAND_ROWS)
        bands.push_back(deflate_rows(pixels + row_bytes * y, row_bytes, std::min(FRAME_BAND_ROWS, image.height - y)));
    const std::string bytes = png_file(image.width, image.height, 3, nullptr, in_order(bands));
    if (bytes.empty()) return path + ": cannot encode PNG";
    return write_file(path, bytes);
}

}  // namespace hosts
