// Shows every widget of the library in one window. With "--screenshot FILE"
// it saves a picture of the window and quits (for headless checks).
#include "widgets/abstracttabbarmodel.h"
#include "widgets/adaptiveheightplainedit.h"
#include "widgets/autominwidthlayout.h"
#include "widgets/curvechartview.h"
#include "widgets/customcheckbox.h"
#include "widgets/customline.h"
#include "widgets/customtabbar.h"
#include "widgets/elidedlabel.h"
#include "widgets/emptywidget.h"
#include "widgets/flowlayout.h"
#include "widgets/flowwidget.h"
#include "widgets/imagebackgroundwidget.h"
#include "widgets/imagecropview.h"
#include "widgets/opacitybutton.h"
#include "widgets/rotatebutton.h"
#include "widgets/roundimageview.h"
#include "widgets/svglabel.h"
#include "widgets/svgpushbutton.h"
#include "widgets/svgtoolbutton.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Feeds the tab bar from a plain list of names, one row per tab. What data returns for width,
// closing and moving is worked out from the row and not stored with the name, so after a move
// whichever name stands in row 0 gets the narrow width and is marked as fixed. moveItem and
// removeRows wrap their changes to names in the model's begin and end calls, which keeps attached
// views in step.
class GalleryTabs : public AbstractTabBarModel
{
public:
    using AbstractTabBarModel::AbstractTabBarModel;

    QStringList names{QStringLiteral("首页"), QStringLiteral("第一章 风起"),
                      QStringLiteral("第二章 一个很长很长的章节名称"), QStringLiteral("大纲")};

    // The parent is ignored because the list is flat.
    int rowCount(const QModelIndex & = QModelIndex()) const override { return names.size(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // names.at needs a valid position, so an invalid index, whose row is -1, gets an empty
        // value before the list is touched.
        if (index.row() < 0 || index.row() >= names.size())
            return QVariant();
        switch (role) {
        case TabRole::Text:
            return names.at(index.row());
        case TabRole::MaxWidth:
            return index.row() == 0 ? 70 : 180;
        case TabRole::Closeable:
        case TabRole::Movable:
            return index.row() != 0;
        case TabRole::SelectColor:
            return QColor(0x1e, 0x6f, 0xff);
        default:
            return QVariant();
        }
    }
    bool moveItem(int from, int to) override
    {
        if (from == to || from < 0 || to < 0 || from >= names.size() || to >= names.size())
            return false;
        // beginMoveRows wants the row to insert before, counted while the moved row is still in
        // place, whereas names.move wants the final position. Moving row 1 to 3 therefore passes
        // 4, and moving 3 to 1 passes 1. The check above has already turned away from == to, a
        // move that beginMoveRows does not accept.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        names.move(from, to);
        endMoveRows();
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override
    {
        if (row < 0 || count < 1 || row + count > names.size())
            return false;
        // The last row is inclusive: row 1 with count 2 announces rows 1 to 2.
        beginRemoveRows(parent, row, row + count - 1);
        names.remove(row, count);
        endRemoveRows();
        return true;
    }
};

// Draws a corner-to-corner gradient with a centred ellipse, which makes cropping or stretching
// easy to see. The radii are a quarter of the sides: 400 by 300 gives the centre (200, 150) and
// radii of 100 and 75.
QPixmap samplePicture(int w, int h)
{
    QPixmap pm(w, h);
    QPainter p(&pm);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x4a, 0x90, 0xe2));
    g.setColorAt(1, QColor(0xf5, 0xa6, 0x23));
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(Qt::white, 4));
    p.drawEllipse(QPoint(w / 2, h / 2), w / 4, h / 4);
    return pm;
}

QGroupBox *group(const QString &title, QWidget *content)
{
    // The box starts without a parent. Adding content to its layout makes the box the owner of
    // content, and the box itself gets its parent when the caller adds it to the window's grid.
    auto *box = new QGroupBox(title);
    auto *l = new QVBoxLayout(box);
    l->addWidget(content);
    return box;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QString screenshot;
    const QStringList args = app.arguments();
    // The flag counts only with a value after it: as the last argument it leaves screenshot empty,
    // and the program runs as an ordinary window.
    const int at = args.indexOf(QStringLiteral("--screenshot"));
    if (at >= 0 && at + 1 < args.size())
        screenshot = args.at(at + 1);

    // Set before the widgets are made, so the rules are in place when each is first polished. The
    // qproperty- entries write Qt properties of the widget at that point and are not looked up
    // again at each paint.
    app.setStyleSheet(QStringLiteral(
        "CustomTabBar { background: #f3f4f6; padding: 5px 10px 0 10px; }"
        "CustomTab { font-size: 12px; border-top-left-radius: 6px; border-top-right-radius: 6px; }"
        "CustomTab:hover { background: #e5e7eb; }"
        "CustomTab[selected=true], CustomTab:selected { background: white; }"
        "BaseLine { background: #d1d5db; }"
        "CloseButton { qproperty-svgFile: \":/res/svg/ic_close.svg\"; qproperty-iconSize: 12px;"
        " border: none; background: transparent; }"
        "SvgPushButton, SvgToolButton { qproperty-pressedColor: #1e6fff; }"));

    // Declared after app, so it is destroyed first, while the application object still exists, and
    // takes the widgets in its layouts with it.
    QWidget window;
    window.setWindowTitle(QStringLiteral("pnwidgets gallery"));
    auto *grid = new QGridLayout(&window);

    // Page bases.
    auto *empty = new EmptyWidget;
    empty->setMinimumSize(220, 130);
    empty->showEmpty(true, QStringLiteral("暂无书籍"));
    grid->addWidget(group(QStringLiteral("EmptyWidget"), empty), 0, 0);

    // SVG controls.
    auto *controls = new QWidget;
    auto *cl = new QGridLayout(controls);
    // The three buttons call setShowRedPoint with 7, with 123 and without a number, so each form
    // of the call can be compared.
    auto *push = new SvgPushButton;
    push->setSvgFile(QStringLiteral(":/res/svg/ic_close.svg"));
    push->setIconSize(QSize(20, 20));
    push->setShowRedPoint(true, 7);
    push->setMinimumSize(48, 32);
    auto *tool = new SvgToolButton;
    tool->setSvgFile(QStringLiteral(":/res/svg/ic_empty.svg"));
    tool->setIconSize(QSize(24, 24));
    tool->setText(QStringLiteral("书架"));
    tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tool->setShowRedPoint(true, 123);
    auto *dot = new SvgToolButton;
    dot->setSvgFile(QStringLiteral(":/res/svg/ic_empty.svg"));
    dot->setIconSize(QSize(24, 24));
    dot->setCheckable(true);
    dot->setChecked(true);
    dot->setCheckedColor(QColor(0x1e, 0x6f, 0xff));
    dot->setShowRedPoint(true);
    auto *svgLabel = new SvgLabel;
    svgLabel->setSvgFile(QStringLiteral(":/res/svg/ic_empty.svg"));
    auto *rainbow = new SvgLabel;
    rainbow->setText(QStringLiteral("彩虹文字 Rainbow"));
    rainbow->setShowRainbowColor(true);
    auto *opacity = new OpacityButton(QStringLiteral("半透明按钮"));
    opacity->setOpacity(0.4);
    auto *rotate = new RotateButton;
    rotate->setText(QStringLiteral("目录"));
    rotate->setFixedSize(28, 80);
    auto *sw = new CustomCheckBox(QStringLiteral("自动上传"));
    sw->setChecked(true);
    sw->setMinimumWidth(160);
    auto *swOff = new CustomCheckBox(QStringLiteral("打字音效"));
    swOff->setMinimumWidth(160);
    cl->addWidget(push, 0, 0);
    cl->addWidget(tool, 0, 1);
    cl->addWidget(dot, 0, 2);
    cl->addWidget(svgLabel, 0, 3);
    // The button is fixed at 28 by 80, so it spans rows 0 and 1 instead of making the first row
    // alone that tall.
    cl->addWidget(rotate, 0, 4, 2, 1);
    cl->addWidget(rainbow, 1, 0, 1, 2);
    cl->addWidget(opacity, 1, 2, 1, 2);
    cl->addWidget(sw, 2, 0, 1, 2);
    cl->addWidget(swOff, 2, 2, 1, 3);
    grid->addWidget(group(QStringLiteral("SVG controls"), controls), 0, 1, 1, 2);

    // Tab bar.
    auto *tabs = new CustomTabBar;
    auto *tabModel = new GalleryTabs(tabs); // the bar does not own its model
    tabs->setFixedHeight(36);
    tabs->setTabInterval(4);
    tabs->setModel(tabModel);
    // Index 1 is the second name of the model set just before, a tab that data marks as closeable
    // and movable.
    tabs->setCurrentIndex(1);
    grid->addWidget(group(QStringLiteral("CustomTabBar"), tabs), 1, 0, 1, 3);

    // Image views.
    auto *crop = new ImageCropView;
    crop->setMinimumSize(260, 200);
    crop->setImage(samplePicture(400, 300));
    grid->addWidget(group(QStringLiteral("ImageCropView"), crop), 2, 0);
    auto *pictures = new QWidget;
    auto *pl = new QHBoxLayout(pictures);
    // One view gets a picture and the next gets none, so the look without an image is on show too.
    auto *round = new RoundImageView(nullptr, samplePicture(80, 80));
    round->setFixedSize(64, 64);
    auto *roundEmpty = new RoundImageView;
    roundEmpty->setFixedSize(64, 64);
    auto *background = new ImageBackgroundWidget;
    background->setBackgroundImage(samplePicture(40, 30));
    background->setDisplayMode(0);
    background->setBackgroundOpacity(0.6);
    background->setMinimumSize(120, 90);
    pl->addWidget(round);
    pl->addWidget(roundEmpty);
    pl->addWidget(background);
    grid->addWidget(group(QStringLiteral("RoundImageView, ImageBackgroundWidget"), pictures), 2, 1);

    // Chart.
    QList<ChartPoint> days;
    const qint64 counts[] = {820, 1540, 300, 2890, 2100, 0, 1234};
    // The bound of 7 must match the length of counts. The labels run from 12-08 to 12-14: the
    // field width of 2 with the fill character 0 turns 8 into 08.
    for (int i = 0; i < 7; ++i)
        days.append(
            {QStringLiteral("12-%1").arg(8 + i, 2, 10, QLatin1Char('0')), counts[i], QString()});
    auto *chart = new CurveChartView(nullptr, days);
    chart->setMinimumSize(300, 180);
    grid->addWidget(group(QStringLiteral("CurveChartView"), chart), 2, 2);

    // Layouts and small widgets.
    auto *flow = new FlowWidget;
    flow->getFlowLayout()->setHorizontalSpacing(6);
    flow->getFlowLayout()->setVerticalSpacing(6);
    for (const QString &tag :
         {QStringLiteral("玄幻"), QStringLiteral("都市"), QStringLiteral("仙侠"),
          QStringLiteral("历史"), QStringLiteral("科幻"), QStringLiteral("悬疑推理"),
          QStringLiteral("轻小说"), QStringLiteral("游戏竞技")})
        flow->addWidget(new QPushButton(tag));
    // The cap of 260 keeps the eight tags from sitting in one long row, so the layout has to wrap
    // them.
    flow->setMaximumWidth(260);
    grid->addWidget(group(QStringLiteral("FlowWidget"), flow), 3, 0);

    auto *small = new QWidget;
    auto *sl = new QVBoxLayout(small);
    auto *strip = new AutoMinWidthLayout;
    // AutoMinWidthLayout is a widget despite its name: it carries a layout of its own and is added
    // to sl with addWidget further down.
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    for (const QString &t :
         {QStringLiteral("撤销"), QStringLiteral("重做"), QStringLiteral("查找")})
        stripLayout->addWidget(new QPushButton(t));
    // Comes after the loop, so the three buttons are already in the layout when it runs.
    strip->updateMinMaxWidth();
    auto *elided = new ElidedLabel;
    elided->setText(QStringLiteral("一段很长很长的书名介绍文字，放不下的部分用省略号结尾"));
    elided->setMinimumWidth(100);
    auto *line = new CustomLine;
    line->setFrameShape(QFrame::HLine);
    auto *edit = new AdaptiveHeightPlainEdit(QStringLiteral("高度随文字变化的输入框"));
    // The two bounds leave the edit room to grow from 30 to 90 pixels with its text.
    edit->setMinimumHeight(30);
    edit->setMaximumHeight(90);
    sl->addWidget(strip);
    sl->addWidget(line);
    sl->addWidget(elided);
    sl->addWidget(edit);
    grid->addWidget(
        group(
            QStringLiteral("AutoMinWidthLayout, CustomLine, ElidedLabel, AdaptiveHeightPlainEdit"),
            small),
        3, 1, 1, 2);

    window.resize(1000, 760);
    window.show();

    // The timer can fire only once exec below is handling events. Passing window as the context
    // drops the call if the window is gone, and the references captured stay valid because these
    // locals of main outlive exec.
    if (!screenshot.isEmpty()) {
        // Let the tab bar's slide-in animation settle before the picture.
        QTimer::singleShot(800, &window, [&] {
            // save picks the format from the file's suffix and returns false when the suffix is
            // unknown or the file cannot be written. That becomes exit code 1, which lets a script
            // tell a missing picture from a good run.
            const bool ok = window.grab().save(screenshot);
            app.exit(ok ? 0 : 1);
        });
    }
    // Returns the code given to app.exit in a screenshot run; otherwise it runs until the window
    // is closed.
    return app.exec();
}
