#include "core/qrcodeutil.h"

#include <qrencode.h>

#include <memory>

QImage QRCodeUtil::encodeImage(const QByteArray &text, int margin)
{
    // The text form of the library ends at the first NUL: a text holding one
    // could not be encoded exactly.
    if (text.isEmpty() || text.contains('\0') || margin < 0)
        return QImage();
    // The library splits the text into digit, letter and byte segments itself.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return QImage();
    const int width = code->width;
    const int side = width + 2 * margin;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        uchar *line = image.scanLine(y + margin);
        for (int x = 0; x < width; ++x) {
            // The lowest bit of each byte says whether the module is dark.
            if (code->data[y * width + x] & 1)
                line[x + margin] = 0;
        }
    }
    return image;
}

QPixmap QRCodeUtil::encodeString(const char *text, int w, int h, int margin)
{
    if (!text || w <= 0 || h <= 0)
        return QPixmap();
    const QImage image = encodeImage(QByteArray(text), margin);
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}
