#include "Platform/Foundation/FreedMemory.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Whether the process's allocations go through a sanitizer's allocator, which keeps a heap of its
// own and gives freed pages back on its own terms: GCC names the address and thread sanitizers by
// macros, clang answers __has_feature for those and the memory and hardware-assisted ones.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define VANTLE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                                   \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define VANTLE_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

// The process's resident anonymous memory, in kilobytes.
long residentAnonymousKB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

class FreedMemoryTest : public testing_support::AppTest {};

TEST_F(FreedMemoryTest, PagesFreedInTheHeapGoBackOnceTheLoopCalmsDown) {
#if defined(VANTLE_SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator keeps a heap of its own";
#endif
    auto watch = fnd::returnFreedMemoryWhenCalm(2.0);
    // 16 MB freed in the middle of the heap, as a launch leaves it: blocks below the allocator's
    // own mapping size, touched, then freed under a block that stays.
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) {
        void* p = std::malloc(64 * 1024);
        std::memset(p, 1, 64 * 1024);
        blocks.push_back(p);
    }
    void* stays = std::malloc(64 * 1024); // taken from the heap's end, after the others
    std::memset(stays, 1, 64 * 1024);
    for (void* p : blocks)
        std::free(p);
    const long before = residentAnonymousKB();

    fnd::RunLoop::main().post([] {}); // a turn that did work
    runUntilIdle();
    ASSERT_TRUE(fnd::RunLoop::main().nextDueTime()) << "a check is due after work";
    advance(1.0);
    EXPECT_GT(residentAnonymousKB(), before - 4 * 1024) << "not before the loop has been calm a while";
    advance(1.5);
    EXPECT_LT(residentAnonymousKB(), before - 12 * 1024);
    // The check's own turn asks for no other: an idle loop is not woken again.
    EXPECT_FALSE(fnd::RunLoop::main().nextDueTime());
    std::free(stays);
}

TEST_F(FreedMemoryTest, OneCheckAtATimeAndNoneOnceTheWatchIsGone) {
    auto watch = fnd::returnFreedMemoryWhenCalm(2.0);
    for (int i = 0; i < 5; ++i) {
        fnd::RunLoop::main().post([] {});
        runUntilIdle();
        advance(0.3);
    }
    const auto due = fnd::RunLoop::main().nextDueTime();
    ASSERT_TRUE(due);
    // Due 2 s after the first busy turn, not pushed on by the later ones.
    EXPECT_NEAR(*due - clock().monotonic(), 2.0 - 5 * 0.3, 1e-6);
    advance(1.0);
    EXPECT_FALSE(fnd::RunLoop::main().nextDueTime());
    watch.reset();
    fnd::RunLoop::main().post([] {});
    runUntilIdle();
    EXPECT_FALSE(fnd::RunLoop::main().nextDueTime());
}

} // namespace
