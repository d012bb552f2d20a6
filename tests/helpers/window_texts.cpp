// Starts the real main window in the locale of its environment (LANG), waits for the deferred
// start-up and prints every text of the form as "object<TAB>kind<TAB>text" lines: texts, tool tips,
// the entries of its menus ("action"), and every shown text that has less room than it needs
// ("clipped").
// tst_window runs it once per system language.
// Optional arguments: <width> <height> resize the window; "all" shows every pane; "glyphs" adds a
// line "missing<TAB>object<TAB>count<TAB>text" for each text that its widget's font (with the fonts
// Qt falls back to) cannot show whole: what would be drawn as empty boxes.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTextStream>
#include <QTimer>

#include "corvane.h"
#include "corvaneresources.h"

// Glyphs of `text` in `font` that are the font's "no such character" glyph (index 0).
static int missingGlyphs(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0;
    }
    return missing;
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    applyCorvaneAppearance(app);

    Corvane window;
    window.show();
    QWidget *expand = window.findChild<QWidget *>(QStringLiteral("expand"));
    if (!expand)
        return 2;

    QTextStream out(stdout);
    const QStringList args = app.arguments();
    auto report = [&] {
        // The language change that the start-up causes reaches the window as a posted event.
        QCoreApplication::sendPostedEvents();
        if (args.contains(QStringLiteral("all"))) {
            for (const char *name : { "right_widget", "monitor_bottom", "device_info" })
                window.findChild<QWidget *>(QString::fromLatin1(name))->show();
            QApplication::processEvents();
        }
        const bool glyphs = args.contains(QStringLiteral("glyphs"));
        auto line = [&](QWidget *o, const char *kind, const QString &text) {
            if (text.isEmpty())
                return;
            const QString shown = QString(text).replace('\n', ' ');
            out << o->objectName() << '\t' << kind << '\t' << shown << '\n';
            const int missing = glyphs && qstrcmp(kind, "tooltip") != 0 ? missingGlyphs(shown, o->font()) : 0;
            if (missing > 0)
                out << "missing\t" << o->objectName() << '\t' << missing << '\t' << shown << '\n';
        };
        out << "Corvane\ttitle\t" << window.windowTitle() << '\n';
        for (QWidget *w : window.findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(w))
                line(w, "text", label->text());
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                line(w, "text", button->text());
            else if (auto *box = qobject_cast<QGroupBox *>(w))
                line(w, "text", box->title());
            else if (auto *bar = qobject_cast<QProgressBar *>(w))
                line(w, "format", bar->format());
            line(w, "tooltip", w->toolTip());
            // A label that wraps its text or shows a picture, and a button without text, cut nothing off.
            auto *label = qobject_cast<QLabel *>(w);
            auto *button = qobject_cast<QAbstractButton *>(w);
            const bool text
                = (label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull())
                || (button && !button->text().isEmpty());
            if (text && w->isVisible() && w->width() < w->sizeHint().width())
                line(w, "clipped",
                    QStringLiteral("%1 (%2 of %3 px)")
                        .arg(label ? label->text() : button->text())
                        .arg(w->width())
                        .arg(w->sizeHint().width()));
        }
        for (QMenu *menu : window.findChildren<QMenu *>()) {
            for (QAction *action : menu->actions())
                line(menu, "action", action->text());
        }
        out.flush();
        // CORVANE_SCREENSHOT=<file.png> also saves a picture of the window (to look at the form).
        const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT");
        if (!shot.isEmpty()) {
            QApplication::processEvents();
            window.grab().save(shot);
        }
        app.exit(0);
    };
    // The deferred start-up hides expand; the texts are final once it has run.
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (expand->isHidden()) {
            poll->stop();
            report();
        }
    });
    poll->start(20);
    QTimer::singleShot(20000, &app, [&] { app.exit(3); });
    return app.exec();
}
