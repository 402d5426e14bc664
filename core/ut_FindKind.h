// The kinds of contact a harvest finds on a site: e-mail addresses, phone and fax numbers,
// WhatsApp numbers and the company's profiles on the social networks. Every layer names a
// kind by this enum; its stable name ("email", "phone", ...) is what files, the project and
// the command line write, so a name never changes once written.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace mercaro {

// The order is the order of the columns and of a row's finds in an export.
enum class TFindKind { Email, Phone, Fax, WhatsApp, LinkedIn, Facebook, Instagram, X, YouTube };

inline constexpr std::array kFindKinds{
    TFindKind::Email,     TFindKind::Phone,    TFindKind::Fax,
    TFindKind::WhatsApp,  TFindKind::LinkedIn, TFindKind::Facebook,
    TFindKind::Instagram, TFindKind::X,        TFindKind::YouTube};

// "email", "phone", "fax", "whatsapp", "linkedin", "facebook", "instagram", "x", "youtube".
std::string_view FindKindName(TFindKind Kind);
// The kind of a stable name, exactly as FindKindName writes it; nothing for any other text.
std::optional<TFindKind> FindKindFromName(std::string_view Name);

// True for the kinds that are the company's profile on a social network.
constexpr bool IsProfileKind(TFindKind Kind) {
    return Kind == TFindKind::LinkedIn || Kind == TFindKind::Facebook ||
           Kind == TFindKind::Instagram || Kind == TFindKind::X || Kind == TFindKind::YouTube;
}

}  // namespace mercaro
