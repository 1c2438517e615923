// tracewood-render-icon SVG SIZE PNG: draws the icon's picture as a square
// bitmap of SIZE pixels, for the icon sizes installed beside the picture.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: tracewood-render-icon SVG SIZE PNG\n", stderr);
        return 1;
    }
    QSvgRenderer picture{QString::fromLocal8Bit(argv[1])};
    int size = std::atoi(argv[2]);
    if (!picture.isValid() || size <= 0) {
        std::fprintf(stderr, "tracewood-render-icon: cannot draw %s at %s pixels\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.render(&painter);
    }
    QString output = QString::fromLocal8Bit(argv[3]);
    if (!QDir().mkpath(QFileInfo(output).absolutePath()) || !image.save(output, "PNG")) {
        std::fprintf(stderr, "tracewood-render-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
