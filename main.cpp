#include <QApplication>

#include "corvane.h"

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    Corvane w;
    w.show();
    return a.exec();
}
