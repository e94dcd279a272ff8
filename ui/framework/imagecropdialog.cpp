/*
 * Lets the user pick, zoom, rotate and crop an image to a given ratio, and returns the result as a
 * pixmap. The static cropImage drives it: it settles the path, runs the dialog modally and reads
 * the crop from the view after acceptance. The constructor builds the widgets and init connects
 * them; the ImageCropView holds the image and zoom, while slider and buttons only send it requests
 * and follow its zoom signal. The dialog is subscribed to skin changes from construction to
 * destruction and reloads its style on each.
 */
#include "ui/framework/imagecropdialog.h"

#include "core/busevent.h"
#include "core/eventbus.h"
#include "core/utils.h"
#include "ui/framework/dialogutil.h"
#include "ui/framework/titlebar.h"
#include "widgets/imagecropview.h"
#include "widgets/svgtoolbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
const QString kChooseCaption = QStringLiteral("选择图片");
// The patterns are already separated by single spaces, so DialogUtil::normalizeFilter leaves this
// filter unchanged.
const QString kImageFilter = QStringLiteral("图片文件(*.jpg *.png *.bmp *.gif)");
} // namespace

// Holds plain pointers only. The widgets and layouts belong to the dialog through Qt's parent
// chain, so deleting this struct frees none of them.
struct ImageCropDialog::Ui
{
    QVBoxLayout *imageCropLayout = nullptr;
    TitleBar *titleBar = nullptr;
    QLabel *titleLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    ImageCropView *imageCropView = nullptr;
    QHBoxLayout *bottomLayout = nullptr;
    QPushButton *selectImage = nullptr;
    QHBoxLayout *zoomButtonLayout = nullptr;
    SvgToolButton *reduceZoom = nullptr;
    QSlider *zoomSlider = nullptr;
    SvgToolButton *increaseZoom = nullptr;
    SvgToolButton *counterclockwiseRotate = nullptr;
    SvgToolButton *clockwiseRotate = nullptr;
    QPushButton *finish = nullptr;
};

ImageCropDialog::ImageCropDialog(QWidget *parent, int ratioWidth, int ratioHeight,
                                 const QString &imagePath)
    : PnDialog(parent, Qt::Dialog, false, true)
    , ui(new Ui)
    , m_imagePath(imagePath)
{
    setObjectName(QStringLiteral("ImageCropDialog"));
    setWindowTitle(QStringLiteral("图片裁剪"));
    // The width is the view's minimum of 360 plus the side margins of 10 each. In height, 30 for
    // the title bar, 360 for the view and 10 for the bottom margin leave 39 for the button row and
    // the spacing.
    resize(380, 439);
    ui->imageCropLayout = new QVBoxLayout(this);
    ui->imageCropLayout->setObjectName(QStringLiteral("imageCropLayout"));
    ui->imageCropLayout->setSpacing(6);
    ui->imageCropLayout->setContentsMargins(0, 0, 0, 0);

    ui->titleBar = new TitleBar(this);
    ui->titleBar->setObjectName(QStringLiteral("titleBar"));
    ui->titleBar->setFixedHeight(30);
    ui->titleLabel = new QLabel(QStringLiteral("图片裁剪"), ui->titleBar);
    ui->titleLabel->setObjectName(QStringLiteral("titleLabel"));
    ui->titleLabel->setIndent(10);
    ui->imageCropLayout->addWidget(ui->titleBar);

    // Created without a parent, like the two row layouts below; addLayout later hands each one to
    // its enclosing layout, which then owns it.
    ui->mainLayout = new QVBoxLayout();
    ui->mainLayout->setObjectName(QStringLiteral("mainLayout"));
    ui->mainLayout->setContentsMargins(10, 0, 10, 10);
    ui->imageCropView = new ImageCropView(this);
    ui->imageCropView->setObjectName(QStringLiteral("imageCropView"));
    ui->imageCropView->setMinimumSize(360, 360);
    ui->mainLayout->addWidget(ui->imageCropView);

    ui->bottomLayout = new QHBoxLayout();
    ui->bottomLayout->setObjectName(QStringLiteral("bottomLayout"));
    ui->selectImage = new QPushButton(QStringLiteral("选择图片"), this);
    ui->selectImage->setObjectName(QStringLiteral("selectImage"));
    ui->bottomLayout->addWidget(ui->selectImage);

    ui->zoomButtonLayout = new QHBoxLayout();
    ui->zoomButtonLayout->setObjectName(QStringLiteral("zoomButtonLayout"));
    ui->zoomButtonLayout->setSpacing(0);
    auto makeButton = [this](const char *name, const QString &svg) {
        auto *button = new SvgToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setSvgFile(svg);
        return button;
    };
    ui->reduceZoom = makeButton("reduceZoom", QStringLiteral(":/res/svg/ic_reduce.svg"));
    ui->zoomSlider = new QSlider(Qt::Horizontal, this);
    ui->zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    ui->increaseZoom = makeButton("increaseZoom", QStringLiteral(":/res/svg/ic_add.svg"));
    ui->counterclockwiseRotate = makeButton(
        "counterclockwiseRotate", QStringLiteral(":/res/svg/ic_rotate_counterclockwise.svg"));
    ui->clockwiseRotate =
        makeButton("clockwiseRotate", QStringLiteral(":/res/svg/ic_rotate_clockwise.svg"));
    ui->zoomButtonLayout->addWidget(ui->reduceZoom);
    // The stretch factor gives spare width in this row to the slider, while the buttons around it
    // keep their own size.
    ui->zoomButtonLayout->addWidget(ui->zoomSlider, 1);
    ui->zoomButtonLayout->addWidget(ui->increaseZoom);
    ui->zoomButtonLayout->addWidget(ui->counterclockwiseRotate);
    ui->zoomButtonLayout->addWidget(ui->clockwiseRotate);
    ui->bottomLayout->addLayout(ui->zoomButtonLayout, 1);

    ui->finish = new QPushButton(QStringLiteral("确认裁剪"), this);
    ui->finish->setObjectName(QStringLiteral("finish"));
    ui->bottomLayout->addWidget(ui->finish);
    ui->mainLayout->addLayout(ui->bottomLayout);
    ui->imageCropLayout->addLayout(ui->mainLayout);

    applyStyle();
    setTitleBar(ui->titleBar, ui->titleLabel);
    // The path may be empty here, in which case the view starts without an image and the user can
    // choose one with the select button.
    if (!imagePath.isEmpty())
        ui->imageCropView->setImage(QPixmap(imagePath));
    ui->imageCropView->setCropScale(ratioWidth, ratioHeight);
    // Comes last, when the widgets exist, and is paired with the unsubscribe in the destructor;
    // both must name the same events.
    EventBus::instance()->subscribe(this, {BusEvent::skinChanged});
}

// Leaves the bus first, so that no skin event is directed at a dialog being torn down.
ImageCropDialog::~ImageCropDialog()
{
    EventBus::instance()->unsubscribe(this, {BusEvent::skinChanged});
    delete ui;
}

ImageCropView *ImageCropDialog::cropView() const
{
    return ui->imageCropView;
}

// Runs once during construction and again for each skin change, so whatever is added here must
// bear being repeated.
void ImageCropDialog::applyStyle()
{
    Utils::loadQss(this, QStringLiteral("dialog/cropviewdialog.qss"));
    Utils::setHideBorder(this, true);
}

void ImageCropDialog::onEventBus(int event, void *msg)
{
    Q_UNUSED(msg)
    if (event == BusEvent::skinChanged)
        applyStyle();
}

void ImageCropDialog::init()
{
    connect(ui->selectImage, &QPushButton::clicked, this, [this] {
        const QString path = DialogUtil::getOpenFileName(this, kChooseCaption, {}, kImageFilter);
        // A cancelled or refused choice gives an empty path, and the current image then stays.
        if (!path.isEmpty())
            ui->imageCropView->setImage(QPixmap(path));
    });
    // Carries the view's zoom to the slider, which counts in hundredths: zoom 1.5 becomes 150. The
    // range is read again before the value is set, because QSlider clamps to its current range;
    // with an old range of 100 to 200, a zoom of 0.5 would show as 100 instead of 50.
    connect(ui->imageCropView, &ImageCropView::onZoomChanged, this, [this](float zoom) {
        ui->zoomSlider->setRange(int(ui->imageCropView->getMinZoom() * 100),
                                 int(ui->imageCropView->getMaxZoom() * 100));
        const int value = int(zoom * 100);
        if (value != ui->zoomSlider->value())
            ui->zoomSlider->setValue(value);
    });
    // Listens to sliderMoved, not valueChanged: unless the user is holding the handle, setValue
    // does not emit it, so a zoom change made by the buttons moves the slider without coming back
    // here as another setZoom.
    connect(ui->zoomSlider, &QSlider::sliderMoved, this, [this](int value) {
        qDebug() << "ui->zoomSlider: QSlider::sliderMoved: valueChanged" << value;
        ui->imageCropView->setZoom(value / 100.0f);
    });
    // A step of 0.1 corresponds to ten units on the slider, which is moved through the view's
    // onZoomChanged and not from here.
    connect(ui->increaseZoom, &QAbstractButton::clicked, this,
            [this] { ui->imageCropView->setZoom(ui->imageCropView->getZoom() + 0.1f); });
    connect(ui->reduceZoom, &QAbstractButton::clicked, this,
            [this] { ui->imageCropView->setZoom(ui->imageCropView->getZoom() - 0.1f); });
    connect(ui->clockwiseRotate, &QAbstractButton::clicked, this,
            [this] { ui->imageCropView->rotate90(true); });
    connect(ui->counterclockwiseRotate, &QAbstractButton::clicked, this,
            [this] { ui->imageCropView->rotate90(false); });
    // Accepting only ends exec; the cropped image is fetched afterwards by cropImage, while the
    // dialog still exists.
    connect(ui->finish, &QPushButton::clicked, this, &QDialog::accept);
}

// Returns a null pixmap when no file is chosen, when the file dialog is refused by the writing
// lock, when the dialog is closed without accepting, or when it is destroyed while running.
// Callers should test isNull before using the result.
QPixmap ImageCropDialog::cropImage(QWidget *parent, int ratioWidth, int ratioHeight,
                                   const QString &imagePath)
{
    QString path = imagePath;
    // Asks for a file before the dialog is built, so cancelling here never shows an empty crop
    // window.
    if (path.isEmpty())
        path = DialogUtil::getOpenFileName(parent, kChooseCaption, {}, kImageFilter);
    if (path.isEmpty())
        return {};
    // On the heap and guarded: a parent destroyed while the dialog runs takes
    // the dialog with it, and it must then not be destroyed a second time.
    QPointer<ImageCropDialog> dialog = new ImageCropDialog(parent, ratioWidth, ratioHeight, path);
    const int result = dialog->exec();
    QPixmap cropped;
    // The pointer is tested first, since the dialog may have gone during exec; the crop must be
    // read before the delete below because the view dies with the dialog.
    if (dialog && result == QDialog::Accepted)
        cropped = dialog->cropView()->getCroppedImage();
    // If the parent already took the dialog, data() is null and the delete does nothing.
    delete dialog.data();
    return cropped;
}
