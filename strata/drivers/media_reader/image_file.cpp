/*
 * Ties the two accepted image sizes to a geometry and an erase layout, and supplies the stamp, bit
 * rule and heap buffer that the image routines use. An exact byte size becomes an index, which
 * picks the matching entry in both tables and in the driver's own layouts, so all three must keep
 * the same order.
 */
#include "drivers/media_reader/image_file.h"

#include <cstdlib>
#include <ctime>

namespace strata::drivers {

const char kImageName[] = "\\USERIMG.BIN";

namespace {

// The first two numbers multiply to the image size: 512 x 2048 = 0x100000, 1024 x 16384 =
// 0x1000000.
constexpr Geometry kImageGeometry[kImageSizes] = {
    {512, 2048, 0, 16, 256},
    {1024, 16384, 0, 8, 128},
};

constexpr LayoutShape kImageShapes[kImageSizes] = {
    {65536, 16, 2, 17},
    {65536, 256, 2, 12},
};

}  // namespace

int ImageSizeIndex(uint32_t size) {
    if (size == kImageSize1M) return 0;
    if (size == kImageSize16M) return 1;
    return -1;
}

const Geometry &ImageGeometry(int index) { return kImageGeometry[index]; }
const LayoutShape &ImageShape(int index) { return kImageShapes[index]; }

// The descriptor keeps a pointer into imageLayouts, so that array must outlive it.
void ApplyImageGeometry(FS_Device *dev, uint32_t size, FS_ChipLayout *imageLayouts) {
    const int i = ImageSizeIndex(size);
    if (i < 0) return;
    SetGeometry(dev, kImageGeometry[i]);
    dev->layout = &imageLayouts[i];
}

void LocalStamp(FileTime_t *time, FileDate_t *date) {
    const std::time_t now = std::time(nullptr);
    // localtime may return null; the zeroed copy then yields day 0 of month 1, 1900.
    const std::tm *t = std::localtime(&now);
    std::tm local{};
    if (t != nullptr) local = *t;
    time->minute = static_cast<uint8_t>(local.tm_min);
    time->hour = static_cast<uint8_t>(local.tm_hour);
    time->zero = 0;
    time->second = static_cast<uint8_t>(local.tm_sec);
    date->year = static_cast<uint16_t>(local.tm_year + 1900);
    date->day = static_cast<uint8_t>(local.tm_mday);
    date->month = static_cast<uint8_t>(local.tm_mon + 1);
}

// Old 0xF0 accepts 0x30 but refuses 0x0F, which would need cleared bits set again.
bool OnlyClearsBits(const uint8_t *old, const uint8_t *data, int length) {
    for (int i = 0; i < length; ++i)
        if ((old[i] & data[i]) != data[i]) return false;
    return true;
}

ImageBufferSource HeapBufferSource() { return ImageBufferSource{std::malloc, std::free}; }

}  // namespace strata::drivers
