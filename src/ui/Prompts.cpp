// SPDX-License-Identifier: Apache-2.0
#include "ui/Prompts.h"

#include <QFileInfo>

namespace ui {

// Tests the suffix first, so the disk is consulted only for names not ending in ".pdf".
QString pdfSaveName(const QString& chosen)
{
    if (chosen.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) || QFileInfo(chosen).isDir()) {
        return chosen;
    }
    return chosen + QStringLiteral(".pdf");
}

} // namespace ui
