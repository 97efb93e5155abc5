// The raw list screen drawn and dropped (bench/RawScreenSurface.h), for timing in a benchmark.
#pragma once

#include "bench/RawScreenSurface.h"

#include <benchmark/benchmark.h>

namespace bench {

inline void rawListScreen() {
    cairo_surface_t* surface = rawListScreenSurface();
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
}

} // namespace bench
