#include "UGame.h"

QString TGame::StufeLabel(int AStufe, int ALevel)
{
    return QStringLiteral("%1.%2").arg(AStufe + 1).arg(ALevel);
}
