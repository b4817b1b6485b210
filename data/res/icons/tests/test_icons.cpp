// Loads every generated icon the way the program does (QImage / QIcon through
// Qt's image plug-ins) and checks sizes and the transparent background.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "icon_list.h"

namespace {

// Every path is built from VESKA_STAGE. When it is unset, the loads below fail, and the
// StageIsKnown test names the cause.
QString resDir()
{
    const QByteArray stage = qgetenv("VESKA_STAGE");
    return QString::fromLocal8Bit(stage) + QStringLiteral("/res/");
}

// A corner pixel of every icon lies outside the drawing.
void expectTransparentCorner(const QImage& img, const QString& what)
{
    // An ASSERT inside a helper returns only from the helper, so the calling loop goes on with the
    // next image.
    ASSERT_TRUE(img.hasAlphaChannel()) << what.toStdString() << " has no alpha channel";
    // An alpha below 16 of 255 still counts as transparent, which allows faint edge smoothing. The
    // top-left and bottom-right corners are checked.
    EXPECT_LT(qAlpha(img.pixel(0, 0)), 16) << what.toStdString() << " corner is not transparent";
    EXPECT_LT(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 16)
        << what.toStdString() << " corner is not transparent";
}

TEST(Icons, StageIsKnown)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("VESKA_STAGE")) << "VESKA_STAGE is not set";
}

TEST(Icons, IcoFilesHoldThreeSizesWithAlpha)
{
    for (const char* name : kIcoIcons) {
        const QString path = resDir() + QString::fromLatin1(name) + QStringLiteral(".ico");
        SCOPED_TRACE(path.toStdString());
        // A separate reader is used to check that Qt recognises the format before the second
        // reader walks the images.
        QImageReader probe(path);
        ASSERT_TRUE(probe.canRead()) << "Qt cannot read the file (is the ico image plug-in installed?): "
                                     << probe.errorString().toStdString();
        EXPECT_EQ(probe.format(), QByteArray("ico"));
        EXPECT_EQ(probe.imageCount(), 3);

        QSet<int> sizes;
        QImageReader reader(path);
        for (int i = 0; i < reader.imageCount(); ++i) {
            // Each image is read by index, so every size in the file is checked, not only the
            // first.
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull()) << "image " << i << ": " << reader.errorString().toStdString();
            EXPECT_EQ(img.width(), img.height());
            sizes.insert(img.width());
            expectTransparentCorner(img, path + QStringLiteral(" #%1").arg(i));
        }
        EXPECT_EQ(sizes, (QSet<int>{16, 32, 64}));

        // The window and action icons are built this way.
        const QIcon icon(path);
        ASSERT_FALSE(icon.isNull());
        // The pixmap for each requested size must have that width, so each sized image is present
        // at the size asked for.
        for (int s : {16, 32, 64})
            EXPECT_EQ(icon.pixmap(s, s).width(), s);
    }
}

TEST(Icons, PngFilesHaveTheirSize)
{
    // Each ico icon must also have a 64-pixel PNG. The sizes of the other icons come from
    // kPngIcons.
    QList<PngIcon> all;
    for (const char* name : kIcoIcons)
        all.append(PngIcon{name, 64});
    for (const PngIcon& p : kPngIcons)
        all.append(p);

    for (const PngIcon& p : all) {
        const QString path = resDir() + QString::fromLatin1(p.name) + QStringLiteral(".png");
        SCOPED_TRACE(path.toStdString());
        const QImage img(path);
        ASSERT_FALSE(img.isNull()) << "cannot load";
        EXPECT_EQ(img.size(), QSize(p.size, p.size));
        expectTransparentCorner(img, path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // QIcon::pixmap needs a GUI application, so the application object is created before the tests
    // run.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
