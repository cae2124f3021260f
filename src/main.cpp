// SPDX-License-Identifier: GPL-3.0-or-later
// The program: one application, one main window, one message loop.
#include "Edition.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "RandomGen.h"
#include "UDataFolder.h"
#include "UMain.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Starts the program and keeps its parts alive in the right order. AnswerInfoSwitch may end the
// run early with a line of text; otherwise main creates the application, installs translations,
// message service and edition, and only then builds the form and enters the event loop. Exceptions
// thrown while an event is handled end in TApplication::notify.
const char HelpText[] =
    "Aufruf: kringelfix [-patient | -therapeut] [-eigenedateien]\n"
    "        kringelfix --help | --version\n"
    "\n"
    "Kringelfix ist ein visuelles Suchtraining bei Neglect (halbseitiger\n"
    "Vernachlässigung) für Patienten und ihre Therapeuten. Es füllt den ganzen\n"
    "Bildschirm und beginnt mit der Spielerauswahl.\n"
    "\n"
    "Schalter (auch mit „/“ statt „-“, Groß- und Kleinschreibung gleich, an\n"
    "beliebiger Stelle; andere Angaben werden übergangen):\n"
    "  -patient         Patientenversion: ein Spieler, Training zu Hause\n"
    "  -therapeut       Therapeutenversion: mehrere Spieler, alle Befehle\n"
    "                   (stehen beide da, gilt der letzte)\n"
    "  -eigenedateien   Daten immer im Ordner „Kringelfix“ in den eigenen\n"
    "                   Dokumenten, auch wenn der Programmordner beschreibbar ist\n"
    "  -h, --help       diese Hilfe zeigen\n"
    "  --version        die Version und die Lizenz zeigen\n"
    "\n"
    "Ohne -patient und -therapeut entscheidet der Schlüssel „Ausgabe“ (P oder T)\n"
    "im Abschnitt [Programm] der Datei Kringelfix.ini im Programmordner, sonst\n"
    "gilt die Therapeutenversion.\n"
    "\n"
    "Ausführlich: man kringelfix\n";

// Answered from the raw arguments, before the application exists: Qt would
// otherwise need a display just to print a line on the terminal.
bool AnswerInfoSwitch(int argc, char **argv)
{
    // Starts after the program name; the first info switch found decides, whatever else follows.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // The temporary byte array lives until the end of the full expression, so its pointer
            // stays valid during printf.
            std::printf("Kringelfix %s\n%s", KF_VERSION, TFormMain::LicenceNotice().toUtf8().constData());
            return true;
        }
    }
    return false;
}

// The application's default error box: an error that escapes a handler is
// shown and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Each event passes through here, so one catch covers all handlers. Only std::exception and
    // its descendants are caught, and the failed event is reported as not handled.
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
    // Output is buffered, so a failed write may show only at the flush; it then gives exit code 1.
    if (AnswerInfoSwitch(argc, argv))
        return std::fflush(stdout) == 0 ? 0 : 1;
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kringelfix"));
    kf::Randomize();
    kf::InstallGermanTranslations(app);
    kf::TQtMessageService messages;
    kf::SetMessageService(&messages);
    // QApplication::arguments needs the application object, and the edition has to be set before
    // the form is built so that the form can rely on it.
    kf::SetEdition(kf::EditionFromStartup(QApplication::arguments(), ProgramFolder()));

    int result;
    {
        // The inner block destroys the form while the application and the message service still
        // exist.
        TFormMain form;
        form.show();
        result = QApplication::exec();
    }
    // The service is a local object, so the global pointer is cleared before it goes out of scope.
    kf::SetMessageService(nullptr);
    return result;
}
