#include "corvane.h"
#include "ui_corvane.h"

#include <QCloseEvent>
#include <QDir>
#include <QStandardPaths>

Corvane::Corvane(QWidget *parent) : QWidget(parent), ui(new Ui::Corvane)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Corvane v%1").arg(QStringLiteral("1.0.0.10")));
}

Corvane::~Corvane()
{
    delete ui;
}

QString Corvane::dataDir(const QString &subPath)
{
    QString root = qEnvironmentVariable("APPDATA").replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString path = QStringLiteral("%1/%2").arg(root, QStringLiteral("Corvane"));
    QDir().mkpath(path);
    if (!subPath.isEmpty()) {
        for (const QString &piece : subPath.split(QLatin1Char('/'))) {
            path += QLatin1Char('/') + piece;
            QDir().mkpath(path);
        }
    }
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void Corvane::R_delayAction() {}

bool Corvane::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}

void Corvane::closeEvent(QCloseEvent *event)
{
    event->accept();
}

void Corvane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

void Corvane::setDropHighlight(bool, QWidget *) {}
