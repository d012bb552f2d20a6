#include "magic_http.h"

#include <QNetworkAccessManager>

Magic_Http::Magic_Http(QObject *parent) : QObject(parent), manager(new QNetworkAccessManager(this)) {}
QString Magic_Http::get(QString, QString, bool) { return QString(); }
QString Magic_Http::downloadFile(QString, QString) { return QString(); }
QString Magic_Http::downloadFileMd5(QString, QString, QString) { return QString(); }
void Magic_Http::R_finished() {}
