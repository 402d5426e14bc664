// The profile and WhatsApp links of company pages, as they are written on the real web.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/ut_ContactLinks.h"

namespace mercaro::contacts {
namespace {

TEST(CanonicalProfile, CompanyProfilesOfEachNetwork) {
    struct RCase {
        const char* Link;
        TFindKind Kind;
        const char* Url;
    };
    const std::vector<RCase> cases{
        {"https://www.linkedin.com/company/acme-gmbh/", TFindKind::LinkedIn,
         "https://www.linkedin.com/company/acme-gmbh"},
        {"https://de.linkedin.com/company/acme-gmbh/about?trk=footer", TFindKind::LinkedIn,
         "https://www.linkedin.com/company/acme-gmbh"},
        {"http://LinkedIn.com/company/Acme-GmbH", TFindKind::LinkedIn,
         "https://www.linkedin.com/company/acme-gmbh"},
        {"https://m.facebook.com/acme.gmbh?ref=page_internal", TFindKind::Facebook,
         "https://www.facebook.com/acme.gmbh"},
        {"//www.facebook.com/AcmeGmbH/#reviews", TFindKind::Facebook,
         "https://www.facebook.com/acmegmbh"},
        {"https://web.facebook.com/acmegmbh/posts/123", TFindKind::Facebook,
         "https://www.facebook.com/acmegmbh"},
        {"https://instagram.com/acme_official/?utm_source=ig_web_button_share_sheet",
         TFindKind::Instagram, "https://www.instagram.com/acme_official"},
        {"https://twitter.com/AcmeGmbH", TFindKind::X, "https://x.com/acmegmbh"},
        {"https://mobile.twitter.com/acmegmbh?lang=de", TFindKind::X, "https://x.com/acmegmbh"},
        {"https://x.com/acmegmbh/", TFindKind::X, "https://x.com/acmegmbh"},
        {"https://www.youtube.com/@AcmeGmbH/videos", TFindKind::YouTube,
         "https://www.youtube.com/@acmegmbh"},
        {"https://m.youtube.com/channel/UCa1B2c3D4e5F6g7H8i9J0kL?view_as=subscriber",
         TFindKind::YouTube, "https://www.youtube.com/channel/UCa1B2c3D4e5F6g7H8i9J0kL"},
    };
    for (const RCase& c : cases) {
        const std::optional<RProfileLink> profile = CanonicalProfile(c.Link);
        ASSERT_TRUE(profile.has_value()) << c.Link;
        EXPECT_EQ(profile->Kind, c.Kind) << c.Link;
        EXPECT_EQ(profile->Url, c.Url) << c.Link;
        EXPECT_TRUE(IsCanonicalProfile(profile->Url)) << profile->Url;
    }
}

TEST(CanonicalProfile, ShareLinksAndTheNetworksOwnPagesAreNoProfiles) {
    for (const char* link : {
             "https://www.facebook.com/sharer.php?u=https%3A%2F%2Fwww.acme.de%2F",
             "https://www.facebook.com/sharer/sharer.php?u=x",
             "https://www.facebook.com/policies/cookies/",
             "https://www.facebook.com/plugins/page.php?href=x",
             "https://www.facebook.com/login",
             "https://www.facebook.com/profile.php?id=1000",
             "https://www.facebook.com/",
             "https://twitter.com/intent/tweet?text=Acme",
             "https://twitter.com/share?url=x",
             "https://x.com/acmegmbh/status/1234567890",
             "https://twitter.com/home",
             "https://www.linkedin.com/shareArticle?mini=true&url=x",
             "https://www.linkedin.com/sharing/share-offsite/?url=x",
             "https://www.linkedin.com/in/jane-doe",
             "https://www.linkedin.com/company/",
             "https://www.instagram.com/p/CxYz123/",
             "https://www.instagram.com/explore/tags/acme/",
             "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
             "https://www.youtube.com/embed/dQw4w9WgXcQ",
             "https://youtu.be/dQw4w9WgXcQ",
             "https://www.facebook.com.evil.example/acme",
             "https://notfacebook.com/acme",
             "https://user@facebook.com/acme",
             "mailto:info@acme.de",
             "/company/acme",
             "",
         }) {
        EXPECT_EQ(CanonicalProfile(link), std::nullopt) << link;
    }
}

TEST(WhatsAppLinkNumber, ChatLinksGiveTheirNumber) {
    struct RCase {
        const char* Link;
        const char* Number;  // "" for none
    };
    const std::vector<RCase> cases{
        {"https://wa.me/4915123456789", "+4915123456789"},
        {"https://wa.me/+4915123456789?text=Hallo", "+4915123456789"},
        {"https://api.whatsapp.com/send?phone=971501234567&text=Hi", "+971501234567"},
        {"https://api.whatsapp.com/send?text=Hi&phone=%2B971501234567", "+971501234567"},
        {"https://web.whatsapp.com/send?phone=8613800138000", "+8613800138000"},
        {"whatsapp://send?phone=8613800138000", "+8613800138000"},
        {"https://api.whatsapp.com/send?text=share%20this", ""},
        {"https://api.whatsapp.com/send?myphone=971501234567", ""},
        {"https://wa.me/", ""},
        {"https://www.whatsapp.com/legal", ""},
        {"https://wa.me.evil.example/4915123456789", ""},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(WhatsAppLinkNumber(c.Link).value_or(""), c.Number) << c.Link;
    }
}

}  // namespace
}  // namespace mercaro::contacts
