#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>

// QR codes drawn with libqrencode: QRcode_encodeString with error correction
// level M, byte mode hint, case kept, and the smallest version that holds the
// text. Modules are black on white.
class QRCodeUtil
{
public:
    // One pixel per module with `margin` white modules of quiet zone on every
    // side; a null image when the text cannot be encoded (empty, holding a
    // NUL byte, or too long).
    static QImage encodeImage(const QByteArray &text, int margin);
    // The same scaled to w x h without smoothing (modules stay sharp).
    static QPixmap encodeString(const char *text, int w, int h, int margin);
};
