// The one crossing between the program's UTF-16 text and Qt's: both are UTF-16, so the
// conversions copy code units and never re-encode.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace mercaro {

inline QString ToQString(std::u16string_view Text) {
    return QString(reinterpret_cast<const QChar*>(Text.data()),
                   static_cast<qsizetype>(Text.size()));
}

inline std::u16string FromQString(const QString& Text) {
    return Text.toStdU16String();
}

}  // namespace mercaro
