#include "core/startup.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Startup::installHandlers();
    if (!Startup::checkConfiguration())
        return 1;
    QLabel label(QStringLiteral("Pennora"));
    label.show();
    return app.exec();
}
