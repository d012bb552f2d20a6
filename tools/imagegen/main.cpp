// corvane-imagegen: renders our SVG sources into raster resources at build time.
//   corvane-imagegen png    <in.svg> <out.png> <width> <height>
//   corvane-imagegen ico    <in.svg> <out.ico> <width> <height>
//   corvane-imagegen frames <in.svg> <out-dir> <count> <width> <height> <background>
// "frames" writes out-dir/frame_00.png ... each a turn of 360/count degrees further,
// painted on an opaque background so the GIF made from them keeps smooth edges.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

static QImage render(QSvgRenderer &svg, int width, int height, const QColor &background, qreal angle)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (angle != 0) {
        painter.translate(width / 2.0, height / 2.0);
        painter.rotate(angle);
        painter.translate(-width / 2.0, -height / 2.0);
    }
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

static int fail(const QString &message)
{
    QTextStream(stderr) << "corvane-imagegen: " << message << '\n';
    return 1;
}

// The offscreen platform complains about a missing runtime folder; a build tool needs none.
static void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        QTextStream(stderr) << message << '\n';
}

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    // Text in the artwork needs a GUI application, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return fail(QStringLiteral("usage: png|ico|frames <in.svg> <out> ..."));
    const QString mode = args.at(1);
    QSvgRenderer svg(args.at(2));
    if (!svg.isValid())
        return fail(QStringLiteral("cannot read %1").arg(args.at(2)));

    if (mode == QLatin1String("png") || mode == QLatin1String("ico")) {
        const QImage image = render(svg, args.at(4).toInt(), args.at(5).toInt(), Qt::transparent, 0);
        QImageWriter writer(args.at(3), mode.toLatin1());
        if (!writer.write(image))
            return fail(QStringLiteral("cannot write %1: %2").arg(args.at(3), writer.errorString()));
        return 0;
    }
    if (mode == QLatin1String("frames") && args.size() >= 8) {
        const int count = args.at(4).toInt();
        const QColor background(args.at(7));
        QDir().mkpath(args.at(3));
        for (int i = 0; i < count; ++i) {
            const QImage image = render(svg, args.at(5).toInt(), args.at(6).toInt(), background, 360.0 * i / count);
            const QString out = QStringLiteral("%1/frame_%2.png").arg(args.at(3)).arg(i, 2, 10, QLatin1Char('0'));
            if (!image.save(out, "png"))
                return fail(QStringLiteral("cannot write %1").arg(out));
        }
        return 0;
    }
    return fail(QStringLiteral("unknown mode %1").arg(mode));
}
