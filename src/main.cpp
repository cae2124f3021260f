// The program: one application, one main window, one message loop.
#include "Edition.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "RandomGen.h"
#include "UDataFolder.h"
#include "UMain.h"

#include <QApplication>

namespace {

// The application's default error box: an error that escapes a handler is
// shown and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *AReceiver, QEvent *AEvent) override
    {
        try {
            return QApplication::notify(AReceiver, AEvent);
        } catch (const std::exception &e) {
            kf::ShowFailure(e);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kringelfix"));
    kf::Randomize();
    kf::InstallGermanTranslations(app);
    kf::TQtMessageService messages;
    kf::SetMessageService(&messages);
    kf::SetEdition(kf::EditionFromStartup(QApplication::arguments(), ProgramFolder()));

    int result;
    {
        TFormMain form;
        form.show();
        result = QApplication::exec();
    }
    kf::SetMessageService(nullptr);
    return result;
}
