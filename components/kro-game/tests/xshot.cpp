// Test helper: saves the root window of the X display as a PNG and fails
// when the window shows fewer than two colours.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <set>
#include <vector>

#include "kro_assets/remaster.hpp"

// Copies the screen into client memory, repacks each pixel as RGBA while collecting the distinct
// pixel values, then writes the file and judges the count. Status 2 means wrong usage; 1 covers
// both a failed step and a screen of one colour.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xshot OUT.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xshot: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    XImage* image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (image == nullptr) return 1;
    const auto w = static_cast<std::uint32_t>(attrs.width), h = static_cast<std::uint32_t>(attrs.height);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    std::set<unsigned long> colours;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            colours.insert(p);
            std::uint8_t* o = &rgba[(std::size_t{y} * w + x) * 4];
            // The fixed shifts require red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0x336699 gives 51, 102, 153.
            o[0] = static_cast<std::uint8_t>((p & image->red_mask) >> 16);
            o[1] = static_cast<std::uint8_t>((p & image->green_mask) >> 8);
            o[2] = static_cast<std::uint8_t>(p & image->blue_mask);
            o[3] = 255;
        }
    // The masks and pixels belong to the image, so it is freed only after the loop; rgba holds its
    // own copy.
    XDestroyImage(image);
    XCloseDisplay(display);
    if (auto saved = kro_assets::remaster::write_png(argv[1], w, h, rgba); !saved) {
        std::fprintf(stderr, "xshot: %s\n", saved.error().c_str());
        return 1;
    }
    std::printf("xshot: %zu colours\n", colours.size());
    // The picture is already written here, so a blank screen still leaves its PNG to look at.
    return colours.size() >= 2 ? 0 : 1;
}
