/*
 * Copies a picture into tightly packed 8-bit gray pixels, lets a zbar image scanner search them
 * and collects the text of each symbol it reports.
 */
#include "widgets/media/CodeReader.h"

#include <zbar.h>

// zbar declares its C interface in a namespace when included from C++.
using namespace zbar;

#include <memory>

namespace widgets {

QStringList readCodes(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width(), height = gray.height();
    // QImage pads its lines to a multiple of four bytes, while zbar's Y800 format expects rows
    // without gaps. A picture 321 wide has lines of 324 bytes, of which 321 are copied.
    QByteArray pixels(qsizetype(width) * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        memcpy(pixels.data() + qsizetype(y) * width, gray.constScanLine(y), size_t(width));

    const std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
        zbar_image_scanner_create(), zbar_image_scanner_destroy);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_I25, ZBAR_CFG_ENABLE, 0);
    const std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(), zbar_image_destroy);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(width), unsigned(height));
    // With no cleanup handler the buffer stays ours, so pixels must outlive image; being declared
    // earlier, it is destroyed later.
    zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList texts;
    if (zbar_scan_image(scanner.get(), image.get()) > 0)
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol;
             symbol = zbar_symbol_next(symbol))
            texts << QString::fromUtf8(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
    return texts;
}

} // namespace widgets
