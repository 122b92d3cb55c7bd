// Image handles: 0, stale and never-issued ids, error texts per image and per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KivIMAGE.h"
#include "kivimage/KivImageTesting.h"

namespace {

using kivimagetest::LastError;
using kivimagetest::OwnedImage;

// One 8-bit row of level 200, padded to four bytes: width 3 uses 4 bytes, width 17 uses 20. The
// caller must destroy the handle.
ImageHandle SmallImage(int32_t width) {
    std::vector<uint8_t> pixels(static_cast<size_t>((width + 3) / 4 * 4), 200);
    return ImageCreateFromPixels(pixels.data(), width, 1, 8, (width + 3) / 4 * 4, 1, nullptr, 0);
}

// Queries on a dead id must give 0 or null, and calls that change an image must give -1. The error
// text is compared after the failed calls, so it covers whatever they left behind.
void ExpectBehavesLikeZero(ImageHandle handle) {
    EXPECT_EQ(ImageGetPageCount(handle), 0);
    EXPECT_EQ(ImageGetCurrentPage(handle), 0);
    EXPECT_EQ(ImageSetCurrentPage(handle, 1), -1);
    EXPECT_EQ(ImageGetWidth(handle), 0);
    EXPECT_EQ(ImageGetHeight(handle), 0);
    EXPECT_EQ(ImageGetBpp(handle), 0);
    EXPECT_EQ(ImageGetNumColors(handle), 0);
    EXPECT_EQ(ImageIsGrayScale(handle), 0);
    EXPECT_EQ(ImageIsValid(handle), 0);
    EXPECT_EQ(ImageGetBits(handle), nullptr);
    EXPECT_EQ(ImageGetPalette(handle), nullptr);
    EXPECT_EQ(ImageConvertToGrayScale(handle), -1);
    EXPECT_EQ(ImageDilate(handle), -1);
    EXPECT_EQ(ImageErode(handle), -1);
    EXPECT_EQ(ImageDespeck(handle), -1);
    EXPECT_EQ(LastError(handle), LastError(0));
    // Must be harmless on a dead id. For a stale handle this is a second destroy.
    ImageDestroy(handle);
}

TEST(Registry, ZeroNegativeNeverIssuedAndStaleIdsAreDead) {
    // A bare handle instead of an OwnedImage, because the id has to be destroyed midway and then
    // used again.
    const ImageHandle live = SmallImage(3);
    ASSERT_NE(live, 0);
    ImageDestroy(live);
    for (ImageHandle handle : {0, -1, INT32_MIN, 0x7FFFFFFF, live}) {
        // The checks sit in a shared helper, so the trace is what tells which id failed.
        SCOPED_TRACE(handle);
        ExpectBehavesLikeZero(handle);
    }
    // A destroyed id is not handed out again.
    OwnedImage next(SmallImage(3));
    EXPECT_NE(next.get(), live);
    EXPECT_NE(next.get(), 0);
    // Repeated while another image exists: the stale id must not reach the new image, and its
    // destroy must leave that image valid, as the next line checks.
    ExpectBehavesLikeZero(live);
    EXPECT_TRUE(ImageIsValid(next.get()));
}

TEST(Registry, LastErrorTextsPerImageAndForCreation) {
    EXPECT_EQ(ImageCreateFromPixels(nullptr, 1, 1, 8, 4, 1, nullptr, 0), 0);
    const std::string creation = LastError();
    EXPECT_FALSE(creation.empty());
    {
        OwnedImage image(SmallImage(4));
        EXPECT_EQ(LastError(), "");  // a creation that works empties the creation text
        EXPECT_EQ(LastError(image.get()), "");
        // Pages count from 1, so page 2 is the first one missing here. The text belongs to the
        // image, and the creation text stays empty.
        EXPECT_EQ(ImageSetCurrentPage(image.get(), 2), -1);
        EXPECT_EQ(LastError(image.get()), "Page 2 does not exist: the image has 1 page");
        EXPECT_EQ(LastError(), "");
    }
    // The text is cut to the buffer and always terminated; no buffer, no harm.
    EXPECT_EQ(ImageCreateFromFile("/no/such/file.png", 2), 0);
    char small[8];
    // The filling makes a missing terminator visible. Eight bytes hold seven characters and the
    // closing zero.
    std::memset(small, 'x', sizeof small);
    ImageGetLastError(0, small, sizeof small);
    EXPECT_EQ(std::string(small), LastError().substr(0, 7));
    char one[1] = {'x'};
    ImageGetLastError(0, one, 1);
    EXPECT_EQ(one[0], '\0');
    ImageGetLastError(0, nullptr, 100);
    ImageGetLastError(0, small, 0);
    ImageGetLastError(0, small, -3);
}

TEST(Registry, ThreadsCreateAndFailIndependently) {
    constexpr int kThreads = 8, kRounds = 300;
    // The threads only count mismatches, and the total is checked once they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing it; the counter is shared
        // and outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            const int32_t width = 10 + t;
            for (int round = 0; round < kRounds; ++round) {
                const ImageHandle image = SmallImage(width);
                if (image == 0 || ImageGetWidth(image) != width) ++wrong;
                // Each thread fails with its own width; its text must name that width.
                if (ImageCreateFromPixels(&width, width, 1, 7, 64, 1, nullptr, 0) != 0) ++wrong;
                if (LastError().find("7 bits") == std::string::npos) ++wrong;
                if (ImageCreateFromPixels(&width, 40000 + t, 1, 8, 40000 + t, 1, nullptr, 0) != 0) ++wrong;
                // Thread 3 asks for width 40003 and must read that number back. An error text
                // shared between threads would sometimes name another thread's width.
                if (LastError().find(std::to_string(40000 + t)) == std::string::npos) ++wrong;
                ImageDestroy(image);
                // Other threads are creating images at this moment, so a reissued id would show up
                // here as a width other than 0.
                if (ImageGetWidth(image) != 0) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
