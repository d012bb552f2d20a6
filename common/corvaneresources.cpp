#include "corvaneresources.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerCorvaneResources()
{
    Q_INIT_RESOURCE(corvane);
}

void initCorvaneResources()
{
    static std::once_flag once;
    std::call_once(once, registerCorvaneResources);
}

void applyCorvaneAppearance(QApplication &app)
{
    initCorvaneResources();
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/font/font/Cantarell-Regular-5.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (!families.isEmpty()) {
        // The bundled font has no Chinese glyphs: the source texts fall back to a Chinese font of
        // the system (the package depends on the first, the second is its alternative).
        const QStringList chinese = { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC") };
        QFont::insertSubstitutions(families.first(), chinese);
        // Keep the platform's default size; only the families change.
        QFont font = QApplication::font();
        font.setFamily(families.first());
        font.setFamilies(families + chinese);
        QApplication::setFont(font);
    }
    app.setStyleSheet(QStringLiteral("file:///:/qss/magic.qss"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/icon/CV.ico")));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
}
