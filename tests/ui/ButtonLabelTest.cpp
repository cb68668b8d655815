// Bitmap buttons and labels: the look painted for each state, tooltips, clicks.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/LinkLabel.h"
#include "ui/BitmapButton.h"
#include "ui/Resources.h"

using namespace ui;

namespace {

// A uniformly filled pixmap, so any pixel of the button tells which bitmap was painted.
QPixmap Solid(const QColor& c, QSize size = {32, 32})
{
    QPixmap pm(size);
    pm.fill(c);
    return pm;
}

QColor Centre(QWidget& w)
{
    // grab() renders the widget without showing it; the centre pixel lies inside the bitmap
    // whatever the size.
    const QImage img = w.grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

void Enter(QWidget& w)
{
    // Local, scene and global positions are all (5, 5); sending the event directly gives the hover
    // look without moving a real pointer.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&w, &e);
}

void Leave(QWidget& w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&w, &e);
}

} // namespace

TEST(BitmapButton, PaintsTheBitmapOfEachState)
{
    BitmapButton b;
    // The button takes the size of its bitmaps, checked next.
    ASSERT_TRUE(b.SetBitmaps(Solid(Qt::red), Solid(Qt::green), Solid(Qt::blue)));
    EXPECT_EQ(b.size(), QSize(32, 32));
    EXPECT_EQ(Centre(b), QColor(Qt::red));
    Enter(b);
    EXPECT_EQ(b.CurrentLook(), BitmapButton::Look::Hover);
    EXPECT_EQ(Centre(b), QColor(Qt::green));
    // setDown gives the pressed look without a click.
    b.setDown(true);
    EXPECT_EQ(Centre(b), QColor(Qt::blue));
    b.setDown(false);
    Leave(b);
    EXPECT_EQ(Centre(b), QColor(Qt::red));

    // Disabled: the normal bitmap greyed and faded, whatever the mouse does.
    b.setEnabled(false);
    Enter(b);
    EXPECT_EQ(b.CurrentLook(), BitmapButton::Look::Disabled);
    QImage img = b.grab().toImage();
    const QColor c = img.pixelColor(16, 16);
    // Equal red, green and blue channels mean the pixel is grey; (16, 16) is the centre of the
    // 32-pixel bitmap.
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    b.setEnabled(true);
    // The Enter sent while disabled is remembered, so enabling again shows hover.
    EXPECT_EQ(Centre(b), QColor(Qt::green)) << "still under the mouse";
    Leave(b);
    EXPECT_EQ(Centre(b), QColor(Qt::red));
}

// Hidden under the mouse (the main window hides its free-floating buttons while docked), a
// button gets no leave notice; shown again it has its normal look.
TEST(BitmapButton, HidingEndsTheHoverLook)
{
    QWidget parent;
    BitmapButton b(&parent);
    b.SetBitmaps(Solid(Qt::red), Solid(Qt::green), Solid(Qt::blue));
    parent.show();
    Enter(b);
    ASSERT_EQ(b.CurrentLook(), BitmapButton::Look::Hover);
    // No Leave event is sent between hide and show.
    b.hide();
    b.show();
    EXPECT_EQ(b.CurrentLook(), BitmapButton::Look::Normal);
    EXPECT_EQ(Centre(b), QColor(Qt::red));
}

TEST(BitmapButton, MissingStatesFallBack)
{
    BitmapButton tool; // the tool buttons have normal and hover only
    tool.SetBitmaps(Solid(Qt::red), Solid(Qt::green));
    // With no pressed bitmap, the down look falls back to hover (green).
    tool.setDown(true);
    EXPECT_EQ(Centre(tool), QColor(Qt::green));

    BitmapButton mark; // the meter marks: one bitmap, same look when disabled
    mark.SetBitmaps(Solid(Qt::red, {12, 12}));
    mark.setEnabled(false);
    EXPECT_EQ(mark.size(), QSize(12, 12));
    EXPECT_EQ(Centre(mark), QColor(Qt::red));

    BitmapButton none;
    // An id for which the test expects SetBitmaps to report failure.
    EXPECT_FALSE(none.SetBitmaps(4242));
}

TEST(BitmapButton, SwapsLookAndTooltipAndClicks)
{
    BitmapButton b;
    b.SetBitmaps(IDB_START_NORMAL, IDB_START_HOVER, IDB_START_PRESSED);
    b.SetTooltipText("Start Recording");
    const QImage start = b.grab().toImage();
    const QImage art = LoadBitmapImage(IDB_START_NORMAL);
    // An opaque sample makes the comparison exact, with no blending against the background.
    ASSERT_EQ(art.pixelColor(16, 16).alpha(), 255);
    EXPECT_EQ(start.pixelColor(16, 16), art.pixelColor(16, 16)) << "the artwork drawn as it is";

    // The way the main window changes a button: hide, new bitmaps and tooltip, show.
    b.hide();
    b.SetBitmaps(IDB_STOP_NORMAL, IDB_STOP_HOVER, IDB_STOP_PRESSED);
    b.SetTooltipText("Stop Recording");
    b.show();
    EXPECT_EQ(b.TooltipText(), "Stop Recording");
    EXPECT_NE(b.grab().toImage(), start);

    QSignalSpy spy(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(spy.count(), 1);
    b.setEnabled(false);
    // A disabled button emits no clicked, so the count stays 1.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(spy.count(), 1);
}

TEST(LinkLabel, TextColourAndIconFromTheStrip)
{
    LinkLabel label;
    label.resize(200, 18);
    // A white background means every non-white pixel belongs to the text.
    label.setAutoFillBackground(true);
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, Qt::white);
    label.setPalette(pal);
    label.SetText("Searching for Skype");
    label.SetTextColour(QColor(226, 0, 0));
    EXPECT_FALSE(label.HasIcon());

    auto textPixels = [&](const QImage& img, const QRect& r) {
        int red = 0, other = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c == Qt::white)
                    continue;
                (c.green() == c.blue() && c.red() > c.green() ? red : other)++;
            }
        return std::pair{red, other};
    };
    auto [red, other] = textPixels(label.grab().toImage(), label.rect());
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0) << "every text pixel is a shade of the red";

    // Icon 2 of a strip whose icons are solid colours.
    QImage strip(6 * 16, 16, QImage::Format_ARGB32);
    const QColor colours[6] = {Qt::gray, Qt::darkGray, Qt::green, Qt::yellow, Qt::magenta, Qt::blue};
    for (int i = 0; i < 6; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                strip.setPixelColor(i * 16 + x, y, colours[i]);
    label.SetIconStrip(QPixmap::fromImage(strip));
    label.SetIcon(2);
    ASSERT_TRUE(label.HasIcon());
    QImage img = label.grab().toImage();
    const QRect icon = label.IconRect();
    EXPECT_EQ(icon.size(), QSize(16, 16));
    // Both corners green show that icon 2 (x 32..47 of the strip) was drawn whole.
    EXPECT_EQ(img.pixelColor(icon.topLeft()), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(icon.bottomRight()), QColor(Qt::green));
    EXPECT_GE(label.TextRect().left(), icon.right());
    // Green icon pixels would count as other, so zero shows that the icon does not reach into the
    // text area.
    EXPECT_EQ(textPixels(img, label.TextRect()).second, 0) << "the text starts right of the icon";

    // Index 6 is one past the last of the six icons.
    label.SetIcon(6); // outside the strip
    EXPECT_FALSE(label.HasIcon());
    // Kestrel's own strip has its six icons.
    EXPECT_TRUE(label.SetIconStrip(IDB_STATUS_STRIP));
    label.SetIcon(kStatusIconSkypeMe);
    EXPECT_TRUE(label.HasIcon());
}

TEST(LinkLabel, ClickRunsTheAction)
{
    LinkLabel label;
    label.resize(120, 18);
    label.SetText("echo123");
    int calls = 0;
    label.SetOnClick([&] { ++calls; });
    QSignalSpy spy(&label, &LinkLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 9));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 1);
    // A right click must not run the action; the count checked below stays 1.
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(10, 9));
    // pressed inside, released outside: no click
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(10, 9));
    // x = 300 lies outside the 120-pixel-wide label.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(300, 9));
    EXPECT_EQ(calls, 1);
}
