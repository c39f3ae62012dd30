// The commands' side of a plot: which names make which picture, which bytes
// are a whole picture, and when a plot would replace its own input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plot/plot_file.h"

using namespace tavro;

namespace {

const std::string PNG_HEAD("\x89PNG\r\n\x1a\n", 8);
const std::string PNG_END("\0\0\0\0IEND\xae\x42\x60\x82", 12);

TEST(PlotFile, DeviceByExtension) {
    const struct {
        const char *name, *device;
    } cases[] = {
        {"a.png", "pngcairo"}, {"dir/a.PNG", "pngcairo"}, {"a.svg", "svg"}, {"a.Svg", "svg"}, {"a.pdf", "pdfcairo"},
        {"/dev/stdout.pdf", "pdfcairo"}, {"a.jpg", nullptr}, {"a", nullptr}, {"png", nullptr},
        {"dir.png/a", nullptr}, {"a.png.txt", nullptr}, {"a.", nullptr}, {"a.svgz", nullptr},
    };
    for (const auto &c : cases) {
        const char *got = plot_device_for(c.name);
        if (c.device == nullptr)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.device) << c.name;
    }
}

TEST(PlotFile, WholePictures) {
    const std::string svg = "<?xml version=\"1.0\"?>\n<svg>\n</svg>\n";
    const std::string pdf = "%PDF-1.5\n1 0 obj\n%%EOF\n";
    const struct {
        const char *what;
        std::string data;
        const char *device;
        bool whole;
    } cases[] = {
        {"a PNG with its end chunk", PNG_HEAD + "IHDR...." + PNG_END, "pngcairo", true},
        {"a PNG cut before its end chunk", PNG_HEAD + "IHDR....IDAT", "pngcairo", false},
        {"a PNG's end chunk alone", PNG_END, "pngcairo", false},
        {"nothing", "", "pngcairo", false},
        {"an SVG with its closing tag", svg, "svg", true},
        {"an SVG cut short", svg.substr(0, svg.size() - 4), "svg", false},
        {"an SVG where a PNG is promised", svg, "pngcairo", false},
        {"a PDF with its end mark", pdf, "pdfcairo", true},
        {"a PDF cut short", pdf.substr(0, pdf.size() - 3), "pdfcairo", false},
        {"a PDF for the SVG device", pdf, "svg", false},
        {"a device with no format", svg, "xwin", false},
    };
    for (const auto &c : cases) EXPECT_EQ(plot_is_whole(c.data, c.device), c.whole) << c.what;
}

TEST(PlotFile, SameFileThroughAnyPath) {
    char dir[] = "/tmp/tavro-plot-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/a.png", link = std::string(dir) + "/b.png";
    const std::string other = std::string(dir) + "/c.png";
    FILE *f = fopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    EXPECT_TRUE(same_file(a, link));
    EXPECT_TRUE(same_file(a, std::string(dir) + "/../" + (strrchr(dir, '/') + 1) + "/a.png"));
    EXPECT_FALSE(same_file(a, other)) << "a file that does not exist is no input";
    f = fopen(other.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(same_file(a, other));
    for (const std::string &p : {a, link, other}) unlink(p.c_str());
    rmdir(dir);
}

}  // namespace
