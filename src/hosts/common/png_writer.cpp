#include "hosts/common/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hosts {

namespace {

// libpng reports a failed write through its error routine; keep the reason, print nothing.
struct PngError {
    // Written inside the error routine, read after its longjmp: volatile.
    volatile int saved_errno = 0;
    const char* volatile message = nullptr;
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    error->saved_errno = errno;
    error->message = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// A picture that could not be written whole is taken away, but never a device or a FIFO
// that stood at its name.
void remove_partial(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

}  // namespace

std::string write_png(const std::string& path, const RgbImage& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path + ": " + std::strerror(errno);
    PngError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        remove_partial(path);
        if (error.saved_errno != 0) return path + ": " + std::strerror(error.saved_errno);
        return path + ": cannot encode PNG" + (error.message ? std::string(": ") + error.message : std::string());
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<png_bytep>(const_cast<char*>(&image.pixels[static_cast<std::size_t>(y) * image.width * 3]));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flush_errno = errno;
    if (std::fclose(file) == 0 && flushed) return std::string();
    const int reason = flush_errno != 0 ? flush_errno : errno;
    remove_partial(path);
    return path + ": " + (reason != 0 ? std::strerror(reason) : "write failed");
}

}  // namespace hosts
