/*
 * Chooses the fonts the windows draw with. One part lets the Chinese Windows font names stand for
 * an installed family through Qt's substitution table; the other lays two stored settings over the
 * desktop's font and makes the result the application's font. A new choice is stored first and
 * then applied by reading it back, so GSystemconst must exist before either step.
 */
#include "shell/ut_Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

QStringList WindowsChineseFontNames() {
    return {QStringLiteral("宋体"),        QStringLiteral("SimSun"),
            QStringLiteral("新宋体"),      QStringLiteral("NSimSun"),
            QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi_GB2312"),
            QStringLiteral("楷体"),        QStringLiteral("KaiTi")};
}

QString InstallChineseFontFallbacks() {
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QString chosen;
    // The order is the preference: with only the last two of these installed, WenQuanYi Zen Hei is
    // chosen.
    for (const QString& preferred :
         {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("AR PL UMing CN")}) {
        if (installed.contains(preferred)) {
            chosen = preferred;
            break;
        }
    }
    // With none of the preferred fonts there, the first family listed for Simplified Chinese
    // serves; with no family at all, no substitution is made.
    if (chosen.isEmpty() && !installed.isEmpty()) {
        chosen = installed.constFirst();
    }
    if (!chosen.isEmpty()) {
        for (const QString& name : WindowsChineseFontNames()) {
            QFont::insertSubstitution(name, chosen);
        }
    }
    return chosen;
}

QFont UserFont(const QFont& Default, const QString& Family, const QString& PointSize) {
    QFont font = Default;
    if (!Family.trimmed().isEmpty()) {
        font.setFamilies({Family.trimmed()});
    }
    bool whole = false;
    const double size = PointSize.trimmed().toDouble(&whole);
    // The flag tells that the whole text was a number, not that it is an integer: "10.5" is taken,
    // while "12pt", "5", "73" and a blank keep the default size.
    if (whole && size >= 6 && size <= 72) {
        font.setPointSizeF(size);
    }
    return font;
}

namespace {

constexpr std::u16string_view kDisplaySection = u"Display";
constexpr std::u16string_view kFontKey = u"Font";
constexpr std::u16string_view kFontSizeKey = u"FontSize";

}  // namespace

void ApplyUserFont() {
    QApplication::setFont(
        UserFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont),
                 ToQString(GSystemconst->ReadSetting(kDisplaySection, kFontKey)),
                 ToQString(GSystemconst->ReadSetting(kDisplaySection, kFontSizeKey))));
}

void SetUserFont(const std::optional<QFont>& Font) {
    GSystemconst->WriteSetting(kDisplaySection, kFontKey,
                               Font ? FromQString(Font->family()) : std::u16string());
    // A font sized in pixels has a point size of -1; a blank is stored then, which UserFont passes
    // over.
    GSystemconst->WriteSetting(kDisplaySection, kFontSizeKey,
                               Font && Font->pointSizeF() > 0
                                   ? FromQString(QString::number(Font->pointSizeF()))
                                   : std::u16string());
    ApplyUserFont();
}

}  // namespace mercaro
