// Build-time helper: turns the program icon, drawn as XPM text, into the PNG that desktops
// look for in the icon theme.
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: dsf-xpm-to-png INPUT.xpm OUTPUT.png\n", stderr);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]), "XPM");
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "dsf-xpm-to-png: cannot convert %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
