#include "account/loginwindow.h"
#include "app/appstartup.h"
#include "net/cloudutil.h"

int main(int argc, char *argv[])
{
    AppStartup::Parts parts;
    parts.startServices = [](QObject *application) { CloudUtil::init(application); };
    parts.createLoginWindow = [] { return new LoginWindow; };
    return AppStartup::run(argc, argv, parts);
}
