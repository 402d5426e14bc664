// The screens name the Chinese Windows fonts ("宋体", "楷体_GB2312"). On Linux they fall back
// to an installed font that covers Simplified Chinese, found through the system's font
// configuration, so no caption shows empty boxes.
#pragma once

#include <QFont>

#include <QString>
#include <QStringList>
#include <optional>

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

// The font of the settings ("Orvanta.ini" [Display] Font and FontSize) over the desktop's
// general font, for every window from now on.
void ApplyUserFont();
// Keeps Font as the user's choice and applies it; nothing: back to the desktop's font.
void SetUserFont(const std::optional<QFont>& Font);

}  // namespace mercaro
