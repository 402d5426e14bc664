#include "core/ut_FindKind.h"

namespace mercaro {

std::string_view FindKindName(TFindKind Kind) {
    switch (Kind) {
        case TFindKind::Email:
            return "email";
        case TFindKind::Phone:
            return "phone";
        case TFindKind::Fax:
            return "fax";
        case TFindKind::WhatsApp:
            return "whatsapp";
        case TFindKind::LinkedIn:
            return "linkedin";
        case TFindKind::Facebook:
            return "facebook";
        case TFindKind::Instagram:
            return "instagram";
        case TFindKind::X:
            return "x";
        case TFindKind::YouTube:
            return "youtube";
    }
    return "email";
}

std::optional<TFindKind> FindKindFromName(std::string_view Name) {
    for (const TFindKind kind : kFindKinds) {
        if (FindKindName(kind) == Name) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace mercaro
