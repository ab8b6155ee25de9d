// The picture list of an image capture module: its swap files' names, what deleting a picture
// does to the files of the others, and how the files follow a change of folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/movie/image_cap.h"
#include "src/movie/image_form.h"

namespace {

namespace fs = std::filesystem;

struct CapFolder {
    std::string path;
    CapFolder() {
        char tmpl[] = "/tmp/kt_imagecap_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~CapFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A 3 x 2 picture whose every pixel holds `shade`, so that a picture is known by its colour.
void addShade(ImageCap& cap, unsigned char shade) {
    std::vector<unsigned char> px(3 * 2 * 4, shade);
    cap.addImage(px.data(), 3, 2);
}

unsigned char shadeOf(const ImageCap& cap, int i) {
    ImageForm* im = cap.getImage(i);
    const bool was = im->IsOnDisk();
    im->PutInMemory();
    const unsigned char s = im->IsValid() ? im->GetData()[1] : 0;
    if (was) im->PutOnDisk();
    return s;
}

TEST(ImageCapList, FileNamesKeepEveryDigit) {
    ImageCap cap;
    cap.setImageDir("/tmp/x");
    const std::string name = cap.makeFileName(3);
    EXPECT_EQ(name.substr(0, 10), "/tmp/x/img");
    EXPECT_EQ(name.substr(name.size() - 10), "_00003.bmp");
    // Beyond five digits the number is written whole, never cut to its last digits.
    const std::string wide = cap.makeFileName(1234567);
    EXPECT_EQ(wide.substr(wide.size() - 12), "_1234567.bmp");
    cap.setSuffix(".png");
    EXPECT_EQ(cap.makeFileName(0).substr(cap.makeFileName(0).size() - 10), "_00000.png");
    cap.setSuffix("");
    EXPECT_EQ(cap.makeFileName(0).substr(cap.makeFileName(0).size() - 4), ".bmp");
    ImageCap second;
    second.setImageDir("/tmp/x");
    EXPECT_NE(second.makeFileName(3), name);
}

TEST(ImageCapList, DeletingKeepsTheOthersInOrderAndApart) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped out" : "in memory");
        CapFolder dir;
        ImageCap cap;
        cap.setSuffix(".png");
        cap.setImageDir(dir.path.c_str());
        if (swapped) cap.putAllOnDisk();
        for (unsigned char s : {10, 20, 30, 40, 50}) addShade(cap, s);
        EXPECT_DOUBLE_EQ(cap.getTotalSize(), 5 * 24 / 1024.0);
        cap.deleteImage(2);
        cap.deleteImage(7);  // out of range: nothing happens
        addShade(cap, 60);   // named after the new count: must not take another's file
        ASSERT_EQ(cap.getImageCount(), 5);
        const unsigned char want[] = {10, 20, 40, 50, 60};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(shadeOf(cap, i), want[i]) << i;
        const auto files = std::distance(fs::directory_iterator(dir.path), {});
        EXPECT_EQ(files, swapped ? 5 : 0);
        cap.clearImages();
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 0);
    }
}

TEST(ImageCapList, SwapFilesFollowTheFolder) {
    CapFolder a, b;
    ImageCap cap;
    cap.setImageDir(a.path.c_str());
    cap.putAllOnDisk();
    for (unsigned char s : {1, 2, 3}) addShade(cap, s);
    EXPECT_EQ(std::distance(fs::directory_iterator(a.path), {}), 3);
    cap.setImageDir((b.path + "/").c_str());
    EXPECT_EQ(std::distance(fs::directory_iterator(a.path), {}), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(b.path), {}), 3);
    cap.putAllInMemory();
    EXPECT_EQ(std::distance(fs::directory_iterator(b.path), {}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shadeOf(cap, i), i + 1);
}

}  // namespace
