// Building one signed request address (the parameters every call carries, the two-step MD5
// signature, the escaped query), against its floor: the same keys and values, already in hand,
// joined and hashed with OpenSSL's MD5 directly and concatenated into the same address.
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Platform/Testing/TestEnvironment.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <map>
#include <string>

namespace {

// Hashes the bytes with MD5 through EVP_Digest, which sets length to the digest size, then writes
// each byte as two lowercase hex digits, high nibble first; a byte 0xA3 becomes "a3", so a 16-byte
// MD5 digest gives 32 characters.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char b = digest[i];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Each iteration times the API's own address building and then the hand-built floor, so the two
// run interleaved under the same conditions.
void BM_SignedRequestAddress(benchmark::State& state) {
    testing_support::TestEnvironment env;
    if (auto loaded = BuildSettings::loadShared(testing_support::TestEnvironment::resourcesPath() /
                                                "BuildSettings.plist");
        !loaded) {
        // Without the loaded settings neither side has a signing frame or key, so the run stops
        // here with the load error's description.
        state.SkipWithError(loaded.error().describe().c_str());
        return;
    }
    auto& api = VantleAPI::sharedAPI();
    // The same page and per_page values appear in params, so both sides sign the same parameters.
    const fnd::Dictionary args{{"page", fnd::Value(std::string("2"))},
                               {"per_page", fnd::Value(std::string("25"))}};
    // The floor's inputs: the parameters a call ends up with, as plain strings.
    std::map<std::string, std::string> params{{"app", "Vantle"},
                                              {"app_type", "0"},
                                              {"device", "iPhone_iPhone4,1_iOS_7.0"},
                                              {"page", "2"},
                                              {"per_page", "25"},
                                              {"pro", "1"},
                                              {"timestamp", "1700000000.000000"},
                                              {"uuid", "0123456789abcdef0123456789abcdef-com.example.vantle"},
                                              {"ver", "3.0.2"}};
    const auto settings = BuildSettings::shared();
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            std::string url = api.path({"storylets", "voa_special"}, args, true);
            benchmark::DoNotOptimize(url);
        });
        ratio.reference(state, [&] {
            // std::map iterates in sorted key order, so joined is each key followed by its value
            // in that order, e.g. "appVantleapp_type0...".
            std::string joined;
            for (const auto& [k, v] : params)
                joined += k + v;
            // The signature takes two steps: the signing key is filled into the frame and hashed,
            // then that hash is filled in with the joined parameters and hashed again.
            const std::string inner = md5Hex(
                BuildSettings::fillFrame(settings->signingFrame, settings->requestSigningKey, "(null)"));
            const std::string sign = md5Hex(BuildSettings::fillFrame(settings->signingFrame, joined, inner));
            // Every parameter is followed by "&", so sign comes last without a separator needing
            // to be trimmed.
            std::string url = "http://127.0.0.1/api/storylets/voa_special.json?";
            for (const auto& [k, v] : params)
                url += k + "=" + v + "&";
            url += "sign=" + sign;
            benchmark::DoNotOptimize(url);
        });
    }
    ratio.report(state, "raw_md5_concat");
}
BENCHMARK(BM_SignedRequestAddress)->Unit(benchmark::kMicrosecond);

} // namespace
