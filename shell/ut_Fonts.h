// The screens name the Chinese Windows fonts ("宋体", "楷体_GB2312"). On Linux they fall back
// to an installed font that covers Simplified Chinese, found through the system's font
// configuration, so no caption shows empty boxes.
#pragma once

#include <QString>
#include <QStringList>

namespace mercaro {

// The Windows font names the program uses, in the forms a caller may write them.
QStringList WindowsChineseFontNames();

// Makes every Windows font name stand for the best installed Simplified Chinese font and
// returns that font's family (empty when none is installed).
QString InstallChineseFontFallbacks();

}  // namespace mercaro
