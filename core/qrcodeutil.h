#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>

// QR codes drawn with libqrencode: byte mode, error correction level M, the
// smallest version that holds the text. Modules are black on white.
class QRCodeUtil
{
public:
    // One pixel per module with `margin` white modules of quiet zone on every
    // side; a null image when the text cannot be encoded.
    static QImage encodeImage(const QByteArray &text, int margin);
    // The same scaled to w x h without smoothing (modules stay sharp).
    static QPixmap encodeString(const char *text, int w, int h, int margin);
};
