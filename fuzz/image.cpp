// Images from the service and the web (avatars, storylet pictures): no decoded image passes the
// pixel cap, a JPEG decodes only when its data reaches its end marker, and what decodes is written
// as PNG and read back to the same size (and, opaque, to the same pixels).
#include "fuzz/FuzzTarget.h"

#include "Platform/Graphics/Image.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

std::string encodeJPEG(int width, int height, int components) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>((i * 37 + cinfo.next_scanline * 11) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = vantle_fuzz::asText(data, size);
    auto image = gfx::Image::decode(bytes, 2);
    if (!image) return 0;
    const std::int64_t w = image->pixelWidth(), h = image->pixelHeight();
    FUZZ_CHECK(w > 0 && h > 0 && w * h <= gfx::kMaxDecodedImagePixels, "too many pixels");
    if (!bytes.starts_with("\x89PNG"))
        FUZZ_CHECK(bytes.find("\xFF\xD9") != std::string_view::npos, "no end marker");
    auto png = image->encodePNG();
    FUZZ_CHECK(png.has_value(), "cannot write a decoded image");
    auto back = gfx::Image::decode(*png, 2);
    FUZZ_CHECK(back && back->pixelWidth() == w && back->pixelHeight() == h, "PNG round trip");
    bool opaque = true;
    for (int y = 0; y < h && opaque; ++y)
        for (int x = 0; x < w && opaque; ++x)
            opaque = image->pixel(x, y).a == 255;
    if (opaque) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                FUZZ_CHECK(back->pixel(x, y) == image->pixel(x, y), "PNG round trip changed a pixel");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    std::vector<std::string> seeds{encodeJPEG(16, 8, 3), encodeJPEG(9, 5, 1)};
    if (auto png = gfx::Image::blank({3, 2}, 1).encodePNG()) seeds.push_back(*png);
    return seeds;
}
