#pragma once

#include "ui/framework/pndialog.h"

class ImageCropView;

// Picks a picture and cuts out a region of it at a fixed aspect ratio
// (book covers 120 : 160, avatars 100 : 100).
class ImageCropDialog : public PnDialog
{
    Q_OBJECT
public:
    explicit ImageCropDialog(QWidget *parent = nullptr, int ratioWidth = 120, int ratioHeight = 160,
                             const QString &imagePath = {});
    ~ImageCropDialog() override;

    // Asks for a file when imagePath is empty, runs the dialog and returns
    // the crop, or a null pixmap when either step is cancelled.
    static QPixmap cropImage(QWidget *parent, int ratioWidth, int ratioHeight,
                             const QString &imagePath = {});

    ImageCropView *cropView() const;

public slots:
    void onEventBus(int event, void *msg);

protected:
    void init() override;

private:
    void applyStyle();

    struct Ui;
    Ui *ui;
    QString m_imagePath;
};
