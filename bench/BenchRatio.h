// Benchmarks report how far the system's way of doing a job is from the plainest way the same
// libraries allow (the reference, or floor): both are timed in the same process, the reference with
// the benchmark's clock paused, and the ratio lands in a counter named after the reference.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace bench {

class Ratio {
public:
    // Times the system's way (inside the benchmark's own timing).
    template <typename F> void ours(F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        m_ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Times the reference with the benchmark's clock paused.
    template <typename F> void reference(benchmark::State& state, F&& f) {
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        m_reference += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
    }
    // counters["ratio_to_<name>"] and the reference's own time per iteration in microseconds.
    void report(benchmark::State& state, const std::string& name) const {
        if (m_reference <= 0 || state.iterations() == 0) return;
        state.counters["ratio_to_" + name] = m_ours / m_reference;
        state.counters[name + "_us"] = m_reference / double(state.iterations()) * 1e6;
    }

private:
    double m_ours = 0;
    double m_reference = 0;
};

} // namespace bench
