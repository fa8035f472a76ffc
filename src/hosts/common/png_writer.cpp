#include "hosts/common/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/output_file.h"

namespace hosts {

namespace {

// libpng reports a failure through its error routine, which must not return: print nothing.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void on_png_warning(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// A picture's header and rows, encoded in memory. `describe` sets the header (and palette);
// `rows` are width * bytes_per_pixel each. An empty string if libpng failed.
template <typename Describe>
std::string encode(int height, std::size_t row_bytes, const std::uint8_t* rows, Describe describe) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, append, no_flush);
    describe(png, info);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + static_cast<std::size_t>(y) * row_bytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::string encode_frame_png(const machine::Frame& frame, bool four_by_three) {
    const ImageSize size = image_size(frame, four_by_three);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(size.width) * size.height);
    frame_to_indices(frame, size, indices.data());
    std::uint8_t rgb[256 * 3];
    dac_to_rgb(frame.dac, rgb);
    return encode(size.height, static_cast<std::size_t>(size.width), indices.data(), [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, size.width, size.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The palette up to the highest index the picture uses (a text screen uses 64).
        int colours = 1;
        for (const std::uint8_t index : indices) colours = std::max(colours, index + 1);
        png_color palette[256];
        for (int i = 0; i < colours; ++i) palette[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        png_set_PLTE(png, info, palette, colours);
        // Row filters do not help palette indices. Frames are written by the thousand: zlib's
        // runs of one byte only, a fifth less work than its fastest level for the intro's frames,
        // whose files come out about a seventh larger (still smaller than RGB ones at the
        // default level).
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, Z_BEST_SPEED);
        png_set_compression_strategy(png, Z_RLE);
    });
}

std::string write_png(const std::string& path, const RgbImage& image) {
    const std::string bytes = encode(image.height, static_cast<std::size_t>(image.width) * 3,
                                     reinterpret_cast<const std::uint8_t*>(image.pixels.data()), [&](png_structp png, png_infop info) {
                                         png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB,
                                                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                                     });
    if (bytes.empty()) return path + ": cannot encode PNG";
    return write_file(path, bytes);
}

}  // namespace hosts
