// Captured pictures kept in memory or swapped out to image files: what survives a swap, what a
// damaged or replaced file does to the picture, and where the files go when renamed.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/image.h"
#include "src/movie/image_form.h"

namespace {

namespace fs = std::filesystem;

// Gives a test its own new directory under /tmp and deletes it with everything inside when the
// test ends, even after a failed ASSERT. The error_code form of remove_all keeps a failed removal
// from throwing out of the destructor.
struct SwapFolder {
    std::string path;
    SwapFolder() {
        char tmpl[] = "/tmp/kt_imageform_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~SwapFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& n) const { return path + "/" + n; }
};

// Four bytes a pixel, alpha first. The other three follow the pixel's index with different
// factors, wrapping at 256: pixel 0 is 255, 0, 1, 2 and pixel 1 is 255, 7, 14, 31. A shifted pixel
// or swapped channel therefore shows up in a memcmp.
std::vector<unsigned char> checkerPixels(int w, int h) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        const size_t p = i / 4;
        px[i] = 255;  // alpha: the files keep none, and read it back as 255
        px[i + 1] = static_cast<unsigned char>(p * 7);
        px[i + 2] = static_cast<unsigned char>(p * 13 + 1);
        px[i + 3] = static_cast<unsigned char>(p * 29 + 2);
    }
    return px;
}

TEST(ImageFormSwap, PicturesComeBackFromTheirFilesUnchanged) {
    SwapFolder dir;
    auto px = checkerPixels(5, 3);
    ImageForm im;
    im.SetImage(px.data(), 5, 3, 1);
    EXPECT_TRUE(im.IsValid());
    // 5 x 3 pixels of 4 bytes make 60.
    EXPECT_EQ(im.GetSize(), 60);
    // Column 2 of row 1 is pixel 1 * 5 + 2 = 7, which starts at byte 28.
    EXPECT_EQ(im.GetPixel(2, 1), im.GetData() + 28);

    im.PutOnDisk();  // no file name yet: stays in memory
    EXPECT_FALSE(im.IsOnDisk());

    im.SetFileName((dir / "a.png").c_str());
    im.PutOnDisk();
    ASSERT_TRUE(im.IsOnDisk());
    EXPECT_EQ(im.GetData(), nullptr);
    EXPECT_TRUE(fs::exists(dir / "a.png"));

    // Renaming a swapped-out picture moves its file.
    im.SetFileName((dir / "b.bmp").c_str());
    EXPECT_TRUE(im.IsOnDisk());
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_TRUE(fs::exists(dir / "b.bmp"));
    // An empty name is ignored, so the swapped-out picture still knows which file holds its
    // pixels.
    im.SetFileName("");
    EXPECT_STREQ(im.GetFileName(), (dir / "b.bmp").c_str());

    im.PutInMemory();
    ASSERT_FALSE(im.IsOnDisk());
    ASSERT_NE(im.GetData(), nullptr);
    EXPECT_EQ(std::memcmp(im.GetData(), px.data(), px.size()), 0);
    EXPECT_FALSE(fs::exists(dir / "b.bmp"));

    im.PutInMemory();  // not on disk: nothing changes
    EXPECT_EQ(std::memcmp(im.GetData(), px.data(), px.size()), 0);
}

TEST(ImageFormSwap, DamagedOrReplacedFilesLeaveAnEmptyPicture) {
    SwapFolder dir;
    auto px = checkerPixels(4, 4);
    struct Case {
        const char* label;
        void (*spoil)(const std::string& file);
        const char* message;
    } cases[] = {
        {"another size",
         [](const std::string& f) {
             // This file is a readable image; only its width differs, 3 instead of 4. The picture
             // must therefore compare the size it finds with its own.
             auto other = checkerPixels(3, 4);
             const int dims[2] = {3, 4};
             ASSERT_EQ(UTILwrite_image(dims, other.data(), f.c_str(), 0), 1);
         },
         "ImageForm::PutInMemory"},
        {"file gone", [](const std::string& f) { fs::remove(f); }, "ImageForm::PutInMemory"},
        {"truncated",
         [](const std::string& f) { fs::resize_file(f, 20); }, "ImageForm::PutInMemory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ImageForm im;
        im.SetImage(px.data(), 4, 4, 1);
        const std::string file = dir / (std::string(c.label) + ".png");
        im.SetFileName(file.c_str());
        im.PutOnDisk();
        ASSERT_TRUE(im.IsOnDisk());
        c.spoil(file);
        // The error count is a running total, so it is taken just before the call and only its
        // growth is checked.
        const long before = ERRerror_count();
        im.PutInMemory();
        EXPECT_GT(ERRerror_count(), before);
        // After a failed read the picture counts as in memory but holds nothing, so callers must
        // test IsValid before using the pixels.
        EXPECT_FALSE(im.IsOnDisk());
        EXPECT_FALSE(im.IsValid());
    }
}

TEST(ImageFormSwap, AFailedSwapKeepsThePictureInMemory) {
    SwapFolder dir;
    auto px = checkerPixels(2, 2);
    ImageForm im;
    im.SetImage(px.data(), 2, 2, 1);
    // The parent folders do not exist, so the file cannot be created.
    im.SetFileName((dir / "no/such/folder/x.png").c_str());
    const long before = ERRerror_count();
    im.PutOnDisk();
    EXPECT_GT(ERRerror_count(), before);
    EXPECT_FALSE(im.IsOnDisk());
    // The pixels may be released only once the file is written; otherwise this failure would lose
    // the picture.
    ASSERT_TRUE(im.IsValid());
    EXPECT_EQ(std::memcmp(im.GetData(), px.data(), px.size()), 0);
}

TEST(ImageFormSwap, ASwappedOutPictureTakesItsFileWithIt) {
    SwapFolder dir;
    auto px = checkerPixels(2, 2);
    {
        ImageForm im;
        im.SetImage(px.data(), 2, 2, 1);
        im.SetFileName((dir / "gone.png").c_str());
        im.PutOnDisk();
        ASSERT_TRUE(fs::exists(dir / "gone.png"));
    }
    EXPECT_FALSE(fs::exists(dir / "gone.png"));
}

}  // namespace
