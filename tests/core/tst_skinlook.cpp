/*
 * Draws sample windows in the program's skins and judges them by their pixels: text, ticks, arrows
 * and hints must stand out far enough from their ground. Gallery supplies the styled widgets, two
 * helpers isolate what changed between two grabs, and LookProbe turns a picture or a widget into a
 * contrast reading. The skin is chosen before a window is built, since the window takes its
 * styling when it opens. Where focus, selection or late loading is involved, the tests wait for a
 * still picture first. The last test turns the probe on labels of known colours.
 */
#include "core/skinmanager.h"
#include "core/utils.h"

#include "tests/editor/screenshot.h"
#include "tests/support/darkskin.h"
#include "tests/support/lookprobe.h"
#include "tests/support/testworld.h"
#include "widgets/svgpushbutton.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window with a bit of everything the shared sheet styles.
class Gallery : public QMainWindow
{
public:
    // Only builds the widgets; the skin comes with restyle(). The layouts and the central widget
    // belong to the window through Qt's parent chain, so nothing is deleted by hand.
    Gallery()
    {
        auto *central = new QWidget(this);
        auto *layout = new QVBoxLayout(central);
        layout->setContentsMargins(20, 20, 20, 20);
        auto *title = new QLabel(QStringLiteral("第一章　风起"), central);
        auto *badges = new QHBoxLayout;
        auto *name = new QLabel(QStringLiteral("作者甲"), central);
        // Set before the sheet is loaded, because Qt does not re-evaluate property selectors of a
        // style sheet when a property changes later.
        name->setProperty("vip", true);
        // Both labels stay empty here; restyle() passes them to Utils::setVipLabel.
        vip = new QLabel(central);
        svip = new QLabel(central);
        badges->addWidget(name);
        badges->addWidget(vip);
        badges->addWidget(svip);
        badges->addStretch();
        edit = new QLineEdit(QStringLiteral("书名　夜行记"), central);
        text = new QTextEdit(central);
        size = new QSpinBox(central);
        size->setRange(12, 60);
        // Strictly inside 12 to 60, so both steps are possible and neither arrow is drawn as
        // disabled.
        size->setValue(16);
        text->setPlainText(QStringLiteral("\u3000\u3000夜色渐深，街灯一盏盏亮起。"));
        check = new QCheckBox(QStringLiteral("闲置时自动上传"), central);
        // Empty boxes that show their hints.
        hintLine = new QLineEdit(central);
        hintLine->setPlaceholderText(QStringLiteral("待替换文本"));
        hintPlain = new QPlainTextEdit(central);
        hintPlain->setPlaceholderText(QStringLiteral("请输入简介"));
        hintPlain->setFixedHeight(40);
        auto *buttons = new QHBoxLayout;
        auto *icon = new SvgPushButton(central);
        icon->setSvgFile(QStringLiteral(":/res/svg/ic_empty.svg"));
        icon->setIconSize(QSize(20, 20));
        buttons->addWidget(icon);
        buttons->addStretch();
        buttons->addWidget(new QPushButton(QStringLiteral("确定"), central));
        layout->addWidget(title);
        layout->addLayout(badges);
        layout->addWidget(edit);
        layout->addWidget(text);
        layout->addWidget(size);
        layout->addWidget(check);
        layout->addWidget(hintLine);
        layout->addWidget(hintPlain);
        layout->addLayout(buttons);
        setCentralWidget(central);
        resize(360, 380);
    }

    // The repolish comes last, so that it covers the sheet as well as what the border and label
    // calls changed.
    void restyle()
    {
        Utils::loadQss(this, QStringLiteral("main.qss"));
        Utils::setHideBorder(this, false);
        Utils::setVipLabel(vip, true, false);
        Utils::setVipLabel(svip, true, true);
        Utils::repolish(this);
    }
    // Styled in the current skin and shown; with `active`, also the window with focus.
    bool open(bool active = false)
    {
        // Styled before it is shown, so the first paint is already in the skin.
        restyle();
        show();
        // Waiting for activation matters where colours of the palette's Active group are expected,
        // since an inactive window may draw its selection differently. Both waits return false on
        // timeout, so callers have to check the result.
        return active ? QTest::qWaitForWindowActive(this) : QTest::qWaitForWindowExposed(this);
    }

    // These widgets are owned by the window; the pointers are valid for as long as the Gallery
    // lives.
    QLabel *vip = nullptr;
    QLabel *svip = nullptr;
    QLineEdit *edit = nullptr;
    QTextEdit *text = nullptr;
    QSpinBox *size = nullptr;
    QCheckBox *check = nullptr;
    QLineEdit *hintLine = nullptr;
    QPlainTextEdit *hintPlain = nullptr;
};

// The pixels that differ between two pictures of one widget.
QList<QColor> changedPixels(const QImage &before, const QImage &after)
{
    // Both pictures must have the same size, as the loops run over the second and read the first
    // at the same points. The list has one entry per changed pixel, with its new colour and with
    // repeats, so its length is an area and a tally of it gives the commonest colour.
    QList<QColor> changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed.append(after.pixelColor(x, y));
    return changed;
}

// The second picture where it differs from the first; the rest in `fill`.
QImage changedPart(const QImage &before, const QImage &after, const QColor &fill)
{
    // RGB32 accepts any fill colour, which an indexed picture would not. The comparison below
    // still reads the unconverted picture, so the conversion cannot create or hide a difference.
    QImage part = after.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) == after.pixel(x, y))
                part.setPixelColor(x, y, fill);
    return part;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in "_data" and runs it once for each
// row. Tests with a skin column build a new window per row, so no selection or focus carries over.
class TestSkinLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFollowsSkin_data();
    void windowFollowsSkin();
    void selectedTextIsReadable_data();
    void selectedTextIsReadable();
    void checkBoxShowsItsState_data();
    void checkBoxShowsItsState();
    void spinBoxShowsItsArrows_data();
    void spinBoxShowsItsArrows();
    void fileDialogIsReadable_data();
    void fileDialogIsReadable();
    void hintIsReadable_data();
    void hintIsReadable();
    void probeReadsTheTextItself_data();
    void probeReadsTheTextItself();
};

void TestSkinLook::initTestCase()
{
    // Has to succeed before a row asks for the dark skin; a failure in initTestCase() makes Qt
    // Test skip the remaining tests.
    QVERIFY(DarkSkin::install());
}

void TestSkinLook::windowFollowsSkin_data()
{
    DarkSkin::addSkinRows();
}

void TestSkinLook::windowFollowsSkin()
{
    QFETCH(int, skin);
    // Declared before the window and therefore destroyed after it, so whatever its destructor does
    // happens once the window is gone. The other skin tests keep the same order.
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    Gallery window;
    QVERIFY(window.open());

    const QImage image = window.grab().toImage();
    // The skin's key in the name keeps the pictures of different skins apart.
    saveShot(&window, QStringLiteral("skinlook-%1").arg(SkinManager::getCurrentSkin().getKey()));

    // The corner pixel belongs to the window's edge. The pixel at (5, 5) lies inside the layout's
    // margin of 20, where no child widget covers the ground.
    QCOMPARE(image.pixelColor(0, 0), SkinManager::getColor(QStringLiteral("background3")));
    QCOMPARE(image.pixelColor(5, 5), SkinManager::getColor(QStringLiteral("background2")));
    // Sampled in row 1, close to the top edge, to meet the label's own colour and not a glyph.
    const QImage svip = window.svip->grab().toImage();
    QCOMPARE(svip.pixelColor(svip.width() / 2, 1), QColor(Qt::yellow));
}

void TestSkinLook::selectedTextIsReadable_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("widget");
    // One row for each pairing of skin and widget, so a failure names both.
    for (const auto &skin : DarkSkin::Skins) {
        // The editor, an inline rename and the font-size box of the edit page.
        for (const char *widget : {"text", "line", "spin"})
            QTest::addRow("%s %s", skin.name, widget) << skin.index << QString::fromLatin1(widget);
    }
}

// Selected text stands out from the selection's tint: ink and tint are as far apart
// as ordinary text on its ground must be.
void TestSkinLook::selectedTextIsReadable()
{
    QFETCH(int, skin);
    QFETCH(QString, widget);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    Gallery window;
    QVERIFY(window.open(true));
    QApplication::setCursorFlashTime(0); // a caret that does not blink between pictures

    QWidget *target = window.text;
    // A std::function, because the branches below replace it with lambdas of other types.
    std::function<void()> selectAll = [&window] { window.text->selectAll(); };
    if (widget == QLatin1String("line")) {
        target = window.edit;
        selectAll = [&window] { window.edit->selectAll(); };
    } else if (widget == QLatin1String("spin")) {
        target = window.size;
        selectAll = [&window] { window.size->selectAll(); };
    }
    // Focus is given before the first picture, so the focus look appears in both pictures and
    // drops out of the difference. The deselect calls that follow keep the first picture free of a
    // selection.
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->deselect();
    // The caret waits at the end, where selectAll() leaves it too, so a moved caret does not count
    // as a change.
    window.text->moveCursor(QTextCursor::End);
    if (widget == QLatin1String("spin"))
        window.size->findChild<QLineEdit *>()->deselect();
    QVERIFY(LookProbe::waitForStillPicture(target));
    const QImage before = target->grab().toImage();
    selectAll();
    // Without a selection the two pictures would not differ in the way measured below. A spin box
    // is asked through the line edit inside it.
    QVERIFY(widget == QLatin1String("text") ? window.text->textCursor().hasSelection()
            : widget == QLatin1String("line")
                ? window.edit->hasSelectedText()
                : window.size->findChild<QLineEdit *>()->hasSelectedText());
    QVERIFY(LookProbe::waitForStillPicture(target));
    const QImage after = target->grab().toImage();
    saveShot(&window, QStringLiteral("skinlook-selection-%1-%2")
                          .arg(SkinManager::getCurrentSkin().getKey(), widget));

    const QList<QColor> changed = changedPixels(before, after);
    // Too few changed pixels would make the commonest colour a matter of chance.
    QVERIFY2(changed.size() > 50, qPrintable(QString::number(changed.size())));
    // The selection's tint covers more area than the glyphs, so the commonest changed colour is
    // taken as the tint.
    QHash<QRgb, int> counts;
    for (const QColor &color : changed)
        ++counts[color.rgb()];
    // QColor::rgb() sets the alpha to 255, so 0 is never a key and the first entry is taken
    // whatever its count. With 120 white and 900 blue pixels, white may be picked first, but blue
    // then replaces it.
    QRgb tint = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!counts.contains(tint) || it.value() > counts.value(tint))
            tint = it.key();
    // The selected glyphs in the selection's text colour, on the tint.
    const QColor ink = target->palette().color(QPalette::Active, QPalette::HighlightedText);
    // Unchanged pixels are painted in the tint, so the widget's frame and unselected ground cannot
    // pass for ink.
    const LookProbe::Reading seen = LookProbe::textReading(
        changedPart(before, after, QColor::fromRgb(tint)), ink, QColor::fromRgb(tint));
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
}

void TestSkinLook::checkBoxShowsItsState_data()
{
    DarkSkin::addSkinRows();
}

// A checked box is told from an unchecked one: its tick stands out from the box.
void TestSkinLook::checkBoxShowsItsState()
{
    QFETCH(int, skin);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    Gallery window;
    QVERIFY(window.open());
    QCheckBox *check = window.check;
    QStyleOptionButton option;
    option.initFrom(check);
    // The style is asked for the indicator's place, since a style sheet can move or resize it.
    const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    QVERIFY(!box.isEmpty());
    // Grabbed from the whole window, so the picture includes the ground that the parents draw
    // behind the box; mapTo() turns the box's corner into window coordinates.
    auto picture = [&] {
        QWidget *w = check->window();
        return w->grab(QRect(check->mapTo(w, box.topLeft()), box.size())).toImage();
    };
    // The state is the one thing that changes between the two pictures, so their difference is the
    // tick along with any change of the box itself.
    check->setChecked(false);
    const QImage off = picture();
    check->setChecked(true);
    const QImage on = picture();
    saveShot(&window,
             QStringLiteral("skinlook-check-%1").arg(SkinManager::getCurrentSkin().getKey()));
    // The unchecked box supplies the ground on which the changed pixels are then judged.
    const QColor fill = LookProbe::mainColor(off);
    const int tick = changedPixels(off, on).size();
    // Makes sure that checking the box draws something before its contrast is measured.
    QVERIFY2(tick > 4, qPrintable(QString::number(tick)));
    // A mark that is not text: three to one, as the accessibility rules ask of icons.
    const LookProbe::Reading seen = LookProbe::reading(changedPart(off, on, fill), fill);
    QVERIFY2(seen.contrast >= 3.0, qPrintable(QStringLiteral("tick ") + seen.toString()));
}

void TestSkinLook::spinBoxShowsItsArrows_data()
{
    DarkSkin::addSkinRows();
}

// The steps of a number box are drawn, and stand out from the box.
void TestSkinLook::spinBoxShowsItsArrows()
{
    QFETCH(int, skin);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    Gallery window;
    QVERIFY(window.open());
    QSpinBox *spin = window.size;
    // Filled in by hand because the widget's own initStyleOption() is protected. Frame and button
    // symbols are copied from the box, as they affect where the style puts the arrows.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                         QStyle::SC_SpinBoxEditField;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRect rect =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, spin);
        // An arrow squeezed to almost nothing fails here with its size, before a picture of it is
        // measured.
        QVERIFY2(rect.width() >= 8 && rect.height() >= 5,
                 qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
        QWidget *w = spin->window();
        // The rectangle is in the spin box's coordinates and is mapped to the window that is
        // grabbed.
        const QImage image = w->grab(QRect(spin->mapTo(w, rect.topLeft()), rect.size())).toImage();
        const LookProbe::Reading arrow = LookProbe::reading(image);
        QVERIFY2(arrow.contrast >= 3.0, qPrintable(arrow.toString()));
    }
}

void TestSkinLook::fileDialogIsReadable_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("part");
    // Four rows per skin; each opens a dialog of its own, and the name of the part selects the
    // branch that measures it.
    for (const auto &skin : DarkSkin::Skins) {
        for (const char *part : {"list", "side panel", "header", "selected row"})
            QTest::addRow("%s %s", skin.name, part) << skin.index << QString::fromLatin1(part);
    }
}

// The toolkit's own file dialog of the import and export, opened over a window of the
// program, reads in its skin: the file list, the places beside it, the column heads and
// the chosen file.
void TestSkinLook::fileDialogIsReadable()
{
    QFETCH(int, skin);
    QFETCH(QString, part);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The names end in .txt to pass the dialog's filter, and their number is the row count awaited
    // below.
    for (const char *name : {"夜行记.txt", "风起.txt", "长夜.txt"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0");
    }
    Gallery owner;
    // The dialog gets no styling call of its own: a child inherits its parent's style sheet in Qt,
    // even when it is a window itself.
    owner.restyle();
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QFileDialog dialog(&owner, QStringLiteral("导出"), folder.path(),
                       QStringLiteral("TXT书籍 (*.txt)"));
    // A native dialog would have no Qt widgets for findChild() to find, nor would it take the
    // skin's sheet.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The detail view is the one that shows the tree with its column heads; the list view is
    // another widget.
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(640, 420);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // "treeView" and, further down, "sidebar" are object names inside Qt's own dialog, so both
    // results are checked before use.
    auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(tree);
    // The dialog's file model reads the folder in the background, so the rows arrive some time
    // after the window. The macro evaluates the expression anew on each try, including the root
    // index.
    QTRY_COMPARE_WITH_TIMEOUT(tree->model()->rowCount(tree->rootIndex()), 3, 20000);
    // The author's click on a file.
    tree->setFocus();
    const QModelIndex file = tree->model()->index(1, 0, tree->rootIndex());
    // The Rows flag extends the selection over all columns, which selectedRows() requires before
    // it reports a row.
    tree->selectionModel()->select(file,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The "selected row" branch takes the first entry of this list, which must not be empty there.
    QVERIFY(!tree->selectionModel()->selectedRows().isEmpty());
    QVERIFY(LookProbe::waitForStillPicture(&dialog));
    saveShot(&dialog,
             QStringLiteral("skinlook-filedialog-%1").arg(SkinManager::getCurrentSkin().getKey()));

    LookProbe::Reading seen;
    if (part == QLatin1String("list")) {
        // The viewport is measured without the frame and the column heads around it.
        seen = LookProbe::reading(tree->viewport());
    } else if (part == QLatin1String("side panel")) {
        auto *side = dialog.findChild<QAbstractItemView *>(QStringLiteral("sidebar"));
        QVERIFY(side && side->isVisible());
        seen = LookProbe::reading(side->viewport());
    } else if (part == QLatin1String("header")) {
        QHeaderView *header = tree->header();
        QVERIFY(header->isVisible());
        // The first column's head: its name on its own ground.
        const QRect first(header->sectionViewportPosition(0), 0, header->sectionSize(0),
                          header->height());
        QWidget *w = header->window();
        // The expected ink is passed along, so a sort arrow or a divider in the head is not read
        // as its text.
        seen = LookProbe::textReading(
            w->grab(QRect(header->mapTo(w, first.topLeft()), first.size())).toImage(),
            LookProbe::textColor(header));
    } else {
        const QModelIndex row = tree->selectionModel()->selectedRows().constFirst();
        // One pixel is cut off at the top and the bottom, so a row 24 high is read over 22 and
        // lines between rows stay out. The rectangle is in viewport coordinates, which is why the
        // mapping below starts from the viewport and not from the tree.
        const QRect rect = tree->visualRect(row).adjusted(0, 1, 0, -1);
        QWidget *w = tree->window();
        // The file's name beside its icon, in the selection's text colour.
        seen = LookProbe::textReading(
            w->grab(QRect(tree->viewport()->mapTo(w, rect.topLeft()), rect.size())).toImage(),
            tree->palette().color(QPalette::Active, QPalette::HighlightedText));
    }
    // Used in the second check against the measured ground. For the selected row that ground is
    // the selection's, so the skin's ordinary text colour has to be readable there too.
    const QColor text = SkinManager::getColor(QStringLiteral("text"));
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
    // The ink is the skin's text, not an icon or a border of another colour.
    QVERIFY2(LookProbe::contrast(text, seen.ground) >= LookProbe::ReadableContrast,
             qPrintable(text.name() + QStringLiteral(" on ") + seen.ground.name()));
}

void TestSkinLook::hintIsReadable_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<QString>("box");
    // The built-in skin keeps the toolkit's light hints.
    QTest::newRow("dark: line") << DarkSkin::Index << "line";
    QTest::newRow("dark: plain text") << DarkSkin::Index << "plain";
}

// An empty text box's hint reads on the box's ground, set apart from what the author
// types by its quieter colour.
void TestSkinLook::hintIsReadable()
{
    QFETCH(int, skin);
    QFETCH(QString, box);
    const DarkSkin::Current current(skin);
    QVERIFY(current.ok());
    Gallery window;
    QVERIFY(window.open());
    QWidget *target = window.hintLine;
    // A plain text box paints its hint on the viewport, so that is the widget to measure.
    if (box == QLatin1String("plain"))
        target = window.hintPlain->viewport();
    QVERIFY(LookProbe::waitForStillPicture(&window));
    saveShot(&window,
             QStringLiteral("skinlook-hint-%1").arg(SkinManager::getCurrentSkin().getKey()));
    // The palette is read from the box itself, not from the viewport. The cast gives both branches
    // of the conditional a common type, which the two unrelated widget classes lack.
    QWidget *owner =
        box == QLatin1String("plain") ? static_cast<QWidget *>(window.hintPlain) : window.hintLine;
    const QColor hint = owner->palette().color(QPalette::Active, QPalette::PlaceholderText);
    const QColor text = owner->palette().color(QPalette::Active, QPalette::Text);
    // The hint's palette colour tells the probe which ink to look for.
    const LookProbe::Reading seen = LookProbe::reading(target, hint);
    QVERIFY2(seen.contrast >= LookProbe::ReadableContrast, qPrintable(seen.toString()));
    // Contrast alone would let a hint in the colour of typed text pass, and an empty box would
    // then look filled in.
    QVERIFY2(LookProbe::distance(seen.ink, text) >= LookProbe::SeenDifference,
             qPrintable(seen.ink.name() + QStringLiteral(" beside ") + text.name()));
}

void TestSkinLook::probeReadsTheTextItself_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("text");
    // Whether the contrast must reach the readable limit; the next column says whether the probe
    // should find the text at all.
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("found");
    const QString plain = QStringLiteral("第一章　风起");
    // By the WCAG formula the dim grey has a contrast of about 1.8 to 1 with the window's ground,
    // the light grey about 12.7 and the white border about 16. A probe that took the border for
    // ink would therefore call the dim text readable.
    QTest::newRow("dim text in a bright border")
        << "color: rgb(70,72,76); border: 2px solid white;" << plain << false << true;
    QTest::newRow("light text in a bright border")
        << "color: rgb(226,227,229); border: 2px solid white;" << plain << true << true;
    QTest::newRow("dim text beside a bright picture")
        << "color: rgb(70,72,76); border-left: 12px solid rgb(250,200,0);" << plain << false
        << true;
    // The label's colour is not what it draws: no text of that colour is found.
    QTest::newRow("text drawn in another colour")
        << "color: rgb(226,227,229);"
        << "<font color=#ff6e6e>第一章　风起</font>" << false << false;
}

// The probe reads a region's text, not the picture or the border beside it, and says
// so when the text is not there to be read.
void TestSkinLook::probeReadsTheTextItself()
{
    QFETCH(QString, sheet);
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(bool, found);
    QWidget window;
    // The rule for QWidget reaches the label too, so the label has this ground while its own sheet
    // adds colour and border.
    window.setStyleSheet(QStringLiteral("QWidget { background: rgb(30,32,36); }"));
    auto *label = new QLabel(text, &window);
    label->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(sheet));
    label->setGeometry(10, 10, 160, 40);
    window.resize(180, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LookProbe::waitForStillPicture(&window));
    // Reads the whole label, border included, because leaving the border out is the probe's task.
    const LookProbe::Reading seen = LookProbe::reading(label);
    QCOMPARE(seen.contrast >= LookProbe::ReadableContrast, readable);
    QCOMPARE(seen.problem.isEmpty(), found);
    // Where text is found this passes at once; otherwise the reading has to say "no text", so that
    // some other problem does not count as the expected one.
    QVERIFY2(found || seen.toString().contains(QLatin1String("no text")),
             qPrintable(seen.toString()));
}

PN_TEST_MAIN(TestSkinLook)
#include "tst_skinlook.moc"
