// The screens name the Chinese Windows fonts ("宋体", "楷体_GB2312"). On Linux they fall back
// to an installed font that covers Simplified Chinese, found through the system's font
// configuration, so no caption shows empty boxes.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace mercaro {

// The Windows font names the program uses, in the forms a caller may write them.
QStringList WindowsChineseFontNames();

// Makes every Windows font name stand for the best installed Simplified Chinese font and
// returns that font's family (empty when none is installed).
QString InstallChineseFontFallbacks();

// The font the windows use: the desktop's own (Default) unless the settings name another family
// or a point size (6 to 72); CJK text falls back through the system's font configuration in
// any family.
QFont UserFont(const QFont& Default, const QString& Family, const QString& PointSize);

}  // namespace mercaro
