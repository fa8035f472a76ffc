/*
 * Turns buffers of palette indices into 24-bit RGB images and saves them as PNG files. The two
 * converters walk the output pixels and look back to the source pixel each one shows, so enlarging
 * leaves no holes. Their result is a tightly packed image, top row first, that the caller may
 * still draw on before the writer streams it out row by row.
 */
#include "image.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

namespace fonts {

Image indexed_image(const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette, int sx, int sy) {
    Image image(width * sx, height * sy);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // With sx = 5 and sy = 3, output pixel (12, 7) shows source column 2 of row 2.
            const std::uint8_t* c = palette + pixels[(y / sy) * width + x / sx] * 3;
            // 6-bit DAC components to 8 bits, as the VGA's output stage spreads them.
            image.set(x, y, static_cast<std::uint8_t>(c[0] << 2 | c[0] >> 4),
                      static_cast<std::uint8_t>(c[1] << 2 | c[1] >> 4),
                      static_cast<std::uint8_t>(c[2] << 2 | c[2] >> 4));
        }
    }
    return image;
}

Image screen_image(const std::uint8_t* pixels, const std::uint8_t* palette) {
    Image image(640, 480);
    for (int y = 0; y < image.height; ++y) {
        // Six output rows show five source rows, the first of them twice: rows 0 to 5 read 0, 0,
        // 1, 2, 3, 4, and row 479 reads 399.
        const int row = y * 400 / 480;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* c = palette + pixels[row * 320 + x / 2] * 3;
            image.set(x, y, static_cast<std::uint8_t>(c[0] << 2 | c[0] >> 4),
                      static_cast<std::uint8_t>(c[1] << 2 | c[1] >> 4),
                      static_cast<std::uint8_t>(c[2] << 2 | c[2] >> 4));
        }
    }
    return image;
}

void write_png(const std::string& path, const Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error(path + ": cannot create");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, which skips destructors, so create no object
    // that needs one between this point and the last libpng call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error(path + ": cannot write PNG");
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered output, so a full disk may only show up here.
    if (std::fclose(file) != 0) throw std::runtime_error(path + ": cannot write");
}

}  // namespace fonts
