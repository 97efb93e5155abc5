// The floor of a first screen, as a program of its own: loads Cairo and Pango, draws the storylet
// list screen of bench/RawScreenSurface.h and writes it as PNG to the path it is given the way a screenshot
// is written (encoded in memory, written to a temporary file, flushed to the disk, renamed into place).
#include "bench/RawScreenSurface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    cairo_surface_t* surface = bench::rawStoryletListSurface();
    std::string png;
    const bool encoded = cairo_surface_write_to_png_stream(surface, append, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!encoded) return 1;
    const std::string path = argv[1];
    const std::string temporary = path + ".partial";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const bool written =
        ::write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return written && std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : 1;
}
