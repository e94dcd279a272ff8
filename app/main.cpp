#include "account/loginwindow.h"
#include "app/appstartup.h"
#include "mainwindow/mainpage.h"
#include "mainwindow/mywritewidget.h"
#include "net/cloudutil.h"

int main(int argc, char *argv[])
{
    AppStartup::Parts parts;
    parts.startServices = [](QObject *application) {
        CloudUtil::init(application);
        MainPage::setPageFactory(MainPage::MyWrite,
                                 [](QWidget *parent) { return new MyWriteWidget(parent); });
    };
    parts.createLoginWindow = [] { return new LoginWindow; };
    return AppStartup::run(argc, argv, parts);
}
