// A harvest at depth 1 of company sites on loopback that write their contacts as such sites
// do: footers with labels, a contact page and a legal notice, JSON-LD and microdata, tel:
// links, WhatsApp buttons, social icons beside share links, and the numbers a page holds that
// are no phones (register, VAT and order numbers, dates, prices, postcodes, IBANs, scripts).
// Every kind is held to its truth table, and the e-mail addresses stay what they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TMessageLog;
using testing::TSeenMessage;
using testing::TTestWeb;

constexpr auto kBound = 60s;  // a harvest of these few sites that takes this long has hung

using TFind = std::pair<TFindKind, std::string>;

struct RCompanySite {
    std::string Host;
    // Path to page; "/" is the home page, which links the others.
    std::map<std::string, std::string> Pages;
    // Every contact of a kind other than e-mail that the site gives, once.
    std::set<TFind> Truth;
};

std::string Page(const std::string& Lang, const std::string& Head, const std::string& Body) {
    return "<!DOCTYPE html><html lang=\"" + Lang + "\"><head><meta charset=\"utf-8\">" + Head +
           "</head><body>" + Body + "</body></html>";
}

TFind Phone(const char* Value) {
    return {TFindKind::Phone, Value};
}
TFind Fax(const char* Value) {
    return {TFindKind::Fax, Value};
}
TFind WhatsApp(const char* Value) {
    return {TFindKind::WhatsApp, Value};
}
TFind Profile(TFindKind Kind, const char* Value) {
    return {Kind, Value};
}

std::vector<RCompanySite> CompanySites() {
    std::vector<RCompanySite> sites;
    sites.push_back(
        {"www.muster-gmbh.de",
         {{"/",
           Page(
               "de",
               R"(<title>Muster GmbH</title><script type="application/ld+json">
{"@context":"https://schema.org","@type":"Organization","name":"Muster GmbH",
 "telephone":"+49 30 12345678","faxNumber":"+49 30 12345679","email":"info@muster-gmbh.de",
 "sameAs":["https://www.linkedin.com/company/muster-gmbh","https://www.facebook.com/mustergmbh"]}
</script><script>var id = "UA-12345678-1"; var hotline = "Tel 030 99999999";</script>)",
               R"(<nav><a href="/impressum.html">Impressum</a> <a href="/kontakt.html">Kontakt</a></nav>
<p>Angebot gültig bis 31.12.2024. Artikel-Nr. 4711 0815 2023, Preis 1.299,00 €</p>
<footer><p>Muster GmbH · Musterstraße 1 · 10115 Berlin</p>
<p>Tel.: 030 12345678 · Fax: 030 12345679 · info@muster-gmbh.de</p>
<a href="https://www.facebook.com/sharer.php?u=https://www.muster-gmbh.de/">Teilen</a>
<a href="https://www.facebook.com/mustergmbh/"><i class="fa fa-facebook"></i></a>
<a href="https://www.instagram.com/muster.gmbh/?hl=de"><i class="fa fa-instagram"></i></a>
</footer>)")},
          {"/impressum.html",
           Page("de", "<title>Impressum</title>",
                R"(<h1>Impressum</h1><p>Muster GmbH<br>Musterstraße 1<br>10115 Berlin</p>
<p>Telefon: +49 (0)30 1234 5670<br>Telefax: +49 (0)30 1234 5671<br>
Handelsregister: HRB 123456 B, Amtsgericht Charlottenburg<br>USt-IdNr.: DE 123456789<br>
IBAN: DE89 3704 0044 0532 0130 00</p>)")},
          {"/kontakt.html", Page("de", "<title>Kontakt</title>",
                                 R"(<h1>Kontakt</h1><p>Vertrieb: Max Mustermann<br>
Mobil: <a href="tel:+4915123456789">0151 23456789</a><br>
<a class="btn whatsapp" href="https://wa.me/4915123456789?text=Hallo">Per WhatsApp schreiben</a></p>
<p>Bestellnummer für Rückfragen: 2024-0815-4711</p>)")}},
         {Phone("+493012345678"), Phone("+493012345670"), Phone("+4915123456789"),
          Fax("+493012345679"), Fax("+493012345671"), WhatsApp("+4915123456789"),
          Profile(TFindKind::LinkedIn, "https://www.linkedin.com/company/muster-gmbh"),
          Profile(TFindKind::Facebook, "https://www.facebook.com/mustergmbh"),
          Profile(TFindKind::Instagram, "https://www.instagram.com/muster.gmbh")}});
    sites.push_back(
        {"www.shanghai-valve.com",
         {{"/", Page("zh-CN", "<title>上海阀门有限公司</title>",
                     R"(<div class="nav"><a href="/contact.html">联系我们</a></div>
<p>成立于2003年，注册资本 5000000 元。</p>
<div class="footer"><p>地址：上海市浦东新区张江路 88 号 邮编：200120</p>
<p>电话：021-5555 0000 传真：021-5555 0001</p><p>手机：138 0013 8000</p>
<p>沪ICP备12345678号-1</p></div>)")},
          {"/contact.html", Page("zh-CN", "<title>联系我们</title>",
                                 R"(<div itemscope itemtype="https://schema.org/Organization">
<p>销售热线：<span itemprop="telephone">021-5555 0002</span></p>
<p>WhatsApp: +86 139 1234 5678</p>
<a href="https://cn.linkedin.com/company/shanghai-valve/?trk=public_profile">LinkedIn</a></div>)")}},
         {Phone("+862155550000"), Phone("+8613800138000"), Phone("+862155550002"),
          Fax("+862155550001"), WhatsApp("+8613912345678"),
          Profile(TFindKind::LinkedIn, "https://www.linkedin.com/company/shanghai-valve")}});
    sites.push_back({"www.rossi-srl.it",
                     {{"/", Page("it", "<title>Rossi Srl</title>",
                                 R"(<a href="/contatti.html">Contatti</a>
<footer><div itemscope itemtype="https://schema.org/LocalBusiness"><span itemprop="name">Rossi Srl</span>
<span itemprop="address">Via Roma 1, 20121 Milano</span>
Tel. <span itemprop="telephone">+39 02 1234 5678</span> - Fax <span itemprop="faxNumber">+39 02 1234 5679</span>
<br>P.IVA 01234567890 - Cap. Soc. € 100.000 i.v.</div>
<a href="https://m.facebook.com/rossisrl/"><img alt="Facebook" src="/fb.png"></a>
<a href="https://www.youtube.com/@RossiSrl"><img alt="YouTube" src="/yt.png"></a></footer>)")},
                      {"/contatti.html", Page("it", "<title>Contatti</title>",
                                              R"(<p>Ufficio commerciale: Cellulare 333 123 4567</p>
<p>Orari: lun-ven 9.00-18.00</p>)")}},
                     {Phone("+390212345678"), Phone("+393331234567"), Fax("+390212345679"),
                      Profile(TFindKind::Facebook, "https://www.facebook.com/rossisrl"),
                      Profile(TFindKind::YouTube, "https://www.youtube.com/@rossisrl")}});
    sites.push_back({"www.dupont-sa.fr",
                     {{"/", Page("fr", "<title>Dupont SA</title>",
                                 R"(<a href="/mentions-legales.html">Mentions légales</a>
<footer><p>Tél. : 01 23 45 67 89 - Fax : 01 23 45 67 80</p>
<a href="https://twitter.com/Dupont_SA">Twitter</a>
<a href="https://twitter.com/intent/tweet?text=Dupont">Partager</a>
<a href="https://fr.linkedin.com/company/dupont-sa/">LinkedIn</a></footer>)")},
                      {"/mentions-legales.html",
                       Page("fr", "<title>Mentions légales</title>",
                            R"(<p>Dupont SA au capital de 150 000 €, RCS Paris 123 456 789</p>
<p>SIRET : 123 456 789 00012 - TVA intracommunautaire : FR 12 123456789</p>
<p>Standard téléphonique : <a href="tel:+33612345678">06 12 34 56 78</a></p>)")}},
                     {Phone("+33123456789"), Phone("+33612345678"), Fax("+33123456780"),
                      Profile(TFindKind::X, "https://x.com/dupont_sa"),
                      Profile(TFindKind::LinkedIn, "https://www.linkedin.com/company/dupont-sa")}});
    sites.push_back({"www.iberica.es",
                     {{"/", Page("es", "<title>Ibérica SL</title>",
                                 R"(<a href="/contacto.html">Contacto</a>
<footer><p>Teléfono: 91 123 45 67 | Fax: 91 123 45 68</p><p>CIF: B12345678</p>
<a href="https://www.instagram.com/iberica_sl/"><i class="icon-instagram"></i></a></footer>)")},
                      {"/contacto.html",
                       Page("es", "<title>Contacto</title>",
                            R"(<p>Llámenos: <a href="tel:+34911234569">+34 911 23 45 69</a></p>
<p>Pedido mínimo 250 unidades, envío en 24-48 horas.</p>)")}},
                     {Phone("+34911234567"), Phone("+34911234569"), Fax("+34911234568"),
                      Profile(TFindKind::Instagram, "https://www.instagram.com/iberica_sl")}});
    sites.push_back(
        {"www.bristol-ltd.co.uk",
         {{"/", Page("en-GB", "<title>Bristol Ltd</title>",
                     R"(<a href="/contact-us.html">Contact us</a>
<footer><p>T: 020 7946 0958 &nbsp; F: 020 7946 0959</p>
<p>Registered in England, Company No. 01234567. VAT Reg. No. GB 123 4567 89</p>
<a href="https://x.com/bristolltd?ref_src=twsrc%5Etfw">Follow us</a>
<a href="https://www.youtube.com/channel/UCa1B2c3D4e5F6g7H8i9J0kL">YouTube</a></footer>)")},
          {"/contact-us.html", Page("en-GB", "<title>Contact us</title>",
                                    R"(<p>Sales: <a href="tel:02079460960">020 7946 0960</a></p>
<p>Postcode: BS1 4DJ. Open 9:00-17:30.</p>)")}},
         {Phone("+442079460958"), Phone("+442079460960"), Fax("+442079460959"),
          Profile(TFindKind::X, "https://x.com/bristolltd"),
          Profile(TFindKind::YouTube,
                  "https://www.youtube.com/channel/UCa1B2c3D4e5F6g7H8i9J0kL")}});
    sites.push_back(
        {"www.acme-corp.com",
         {{"/", Page("en-US",
                     R"(<title>Acme Corp</title><script type="application/ld+json">
{"@context":"https://schema.org","@graph":[{"@type":"WebSite","name":"Acme"},
 {"@type":"LocalBusiness","name":"Acme Corp","telephone":"+1-212-555-0123",
  "address":{"@type":"PostalAddress","addressCountry":"US","postalCode":"10001"},
  "sameAs":["https://www.linkedin.com/company/acme-corp/"]}]}</script>)",
                     R"(<a href="/contact.html">Contact</a>
<footer><p>Call us: (212) 555-0123</p><p>Fax (212) 555-0124</p>
<p>Order #100-200-3000 ships on 2024-03-15 for $1,250.00</p></footer>)")},
          {"/contact.html", Page("en-US", "<title>Contact</title>",
                                 R"(<p>Toll free: <a href="tel:+18005550199">1-800-555-0199</a></p>
<a href="https://www.linkedin.com/shareArticle?mini=true&amp;url=x">Share</a>)")}},
         {Phone("+12125550123"), Phone("+18005550199"), Fax("+12125550124"),
          Profile(TFindKind::LinkedIn, "https://www.linkedin.com/company/acme-corp")}});
    sites.push_back({"www.tata-parts.in",
                     {{"/", Page("en-IN", "<title>Tata Parts</title>",
                                 R"(<a href="/contact.html">Contact</a>
<footer><p>Phone: +91 22 2345 6789</p><p>GSTIN: 27AAAAA0000A1Z5, PIN 400001</p></footer>)")},
                      {"/contact.html", Page("en-IN", "<title>Contact</title>",
                                             R"(<p>Mobile: +91 98765 43210</p>
<a href="https://api.whatsapp.com/send?phone=919876543210&amp;text=Hi">Chat on WhatsApp</a>
<a href="https://www.facebook.com/tataparts">Facebook</a>)")}},
                     {Phone("+912223456789"), Phone("+919876543210"), WhatsApp("+919876543210"),
                      Profile(TFindKind::Facebook, "https://www.facebook.com/tataparts")}});
    sites.push_back({"www.brasil-ltda.com.br",
                     {{"/", Page("pt-BR", "<title>Brasil Ltda</title>",
                                 R"(<a href="/contato.html">Contato</a>
<footer><p>Telefone: (11) 3456-7890</p><p>CNPJ: 12.345.678/0001-90</p></footer>)")},
                      {"/contato.html", Page("pt-BR", "<title>Contato</title>",
                                             R"(<p>WhatsApp: (11) 98765-4321</p>
<a href="https://www.facebook.com/brasilltda/">Facebook</a>)")}},
                     {Phone("+551134567890"), WhatsApp("+5511987654321"),
                      Profile(TFindKind::Facebook, "https://www.facebook.com/brasilltda")}});
    sites.push_back({"www.yamada.co.jp",
                     {{"/", Page("ja", "<title>山田株式会社</title>",
                                 R"(<a href="/toiawase.html">お問い合わせ</a>
<footer><p>〒100-0001 東京都千代田区千代田1-1</p>
<p>電話：03-1234-5678　ファックス：03-1234-5679</p></footer>)")},
                      {"/toiawase.html", Page("ja", "<title>お問い合わせ</title>",
                                              R"(<p>受付時間 9:00～17:00</p>
<a href="https://www.instagram.com/yamada_kk/"><img alt="Instagram" src="/ig.png"></a>)")}},
                     {Phone("+81312345678"), Fax("+81312345679"),
                      Profile(TFindKind::Instagram, "https://www.instagram.com/yamada_kk")}});
    sites.push_back({"www.ivanov.ru",
                     {{"/", Page("ru", "<title>ООО Иванов</title>",
                                 R"(<a href="/kontakty.html">Контакты</a>
<footer><p>Телефон: +7 (495) 123-45-67</p><p>Факс: +7 (495) 123-45-68</p>
<p>ИНН 7701234567, ОГРН 1027700132195</p></footer>)")},
                      {"/kontakty.html", Page("ru", "<title>Контакты</title>",
                                              R"(<p>Отдел продаж: тел. 8 (495) 123-45-69</p>
<a href="https://www.youtube.com/@ivanov_ooo">YouTube</a>)")}},
                     {Phone("+74951234567"), Phone("+74951234569"), Fax("+74951234568"),
                      Profile(TFindKind::YouTube, "https://www.youtube.com/@ivanov_ooo")}});
    sites.push_back(
        {"www.gulf-trading.ae",
         {{"/", Page("en", "<title>Gulf Trading LLC</title>",
                     R"(<a href="/contact-us.html">Contact Us</a>
<footer><p>Tel: +971 4 234 5678 | Fax: +971 4 234 5679</p><p>P.O. Box 12345, Dubai</p>
<p>TRN: 100234567890003</p>
<a href="https://wa.me/971501234567"><i class="fa fa-whatsapp"></i></a>
<a href="https://www.instagram.com/gulftrading/">Instagram</a></footer>)")},
          {"/contact-us.html",
           Page("en", "<title>Contact Us</title>",
                R"(<p><i class="fa fa-phone"></i> <a href="tel:+97142345670">04 234 5670</a></p>
<a href="https://ae.linkedin.com/company/gulf-trading-llc">LinkedIn</a>)")}},
         {Phone("+97142345678"), Phone("+97142345670"), Fax("+97142345679"),
          WhatsApp("+971501234567"),
          Profile(TFindKind::Instagram, "https://www.instagram.com/gulftrading"),
          Profile(TFindKind::LinkedIn, "https://www.linkedin.com/company/gulf-trading-llc")}});
    return sites;
}

struct RSeenFind {
    TFindKind Kind;
    std::string Value;
    std::string Page;
};

class ContactsCrawlTest : public ::testing::Test {
protected:
    ContactsCrawlTest() : sites_(CompanySites()) {
        int ip = 0;
        for (const RCompanySite& site : sites_) {
            web_.AddName(site.Host, "127.0.1." + std::to_string(++ip));
            for (const auto& [path, body] : site.Pages) {
                web_.AddPage(site.Host, path, body);
            }
        }
    }

    // Every find of each row, in the order sent, from a harvest at depth 1.
    std::map<int32_t, std::vector<RSeenFind>> Harvest(bool FindContacts) {
        TMessageLog log;
        RHarvestSettings settings;
        settings.Threads = 4;
        settings.TimeOut = 10;
        settings.Depth = 1;
        settings.FindContacts = FindContacts;
        ThreadSearchEmailMain harvest(settings);
        harvest.CustomerList = std::make_unique<TCustomerList>();
        int32_t row = 0;
        for (const RCompanySite& site : sites_) {
            RCustomerRecord record;
            record.Row = ++row;
            record.CustomerCode = IntToText(row);
            record.HomePage = Utf8ToText(web_.HomePage(site.Host));
            harvest.CustomerList->push_back(record);
        }
        harvest.Target = log.Target();
        harvest.Resolver = web_.Resolver();
        harvest.Start();
        EXPECT_TRUE(log.WaitFor(WM_EMAIL_FINISHED, kBound));
        harvest.WaitFor();
        std::map<int32_t, std::vector<RSeenFind>> finds;
        for (const TSeenMessage& m : log.Messages()) {
            if (const auto* address = m.As<RHarvestAddress>()) {
                finds[address->Row].push_back(
                    {address->Kind, TextToUtf8(address->Address), TextToUtf8(address->Page)});
            }
        }
        return finds;
    }

    std::vector<RCompanySite> sites_;
    TTestWeb web_;
};

TEST_F(ContactsCrawlTest, FindsEachKindAtDepthOneWithItsRecallAndPrecision) {
    const std::map<int32_t, std::vector<RSeenFind>> seen = Harvest(true);
    std::map<TFindKind, size_t> truths;
    std::map<TFindKind, size_t> founds;
    std::map<TFindKind, size_t> rights;
    // What was missed or reported wrongly, by kind, to say why a rate fell short.
    std::map<TFindKind, std::string> misses;
    for (size_t i = 0; i < sites_.size(); ++i) {
        const RCompanySite& site = sites_[i];
        std::set<TFind> found;
        const auto row = seen.find(static_cast<int32_t>(i + 1));
        for (const RSeenFind& find : row == seen.end() ? std::vector<RSeenFind>{} : row->second) {
            if (find.Kind == TFindKind::Email) {
                continue;
            }
            EXPECT_TRUE(found.emplace(find.Kind, find.Value).second)
                << site.Host << " sent " << find.Value << " twice";
            // A number the site gives as its fax is never reported as its phone.
            if (find.Kind == TFindKind::Phone) {
                EXPECT_FALSE(site.Truth.contains({TFindKind::Fax, find.Value}))
                    << site.Host << ": fax " << find.Value << " as phone";
            }
        }
        for (const TFind& find : site.Truth) {
            ++truths[find.first];
            if (!found.contains(find)) {
                misses[find.first] += " missed " + site.Host + " " + find.second;
            }
        }
        for (const TFind& find : found) {
            ++founds[find.first];
            if (site.Truth.contains(find)) {
                ++rights[find.first];
            } else {
                misses[find.first] += " wrong " + site.Host + " " + find.second;
            }
        }
    }
    for (const TFindKind kind : kFindKinds) {
        if (kind == TFindKind::Email) {
            continue;
        }
        ASSERT_GT(truths[kind], 0u) << FindKindName(kind) << " has no case in the site set";
        ASSERT_GT(founds[kind], 0u) << FindKindName(kind) << " was never found";
        const double recall = static_cast<double>(rights[kind]) / static_cast<double>(truths[kind]);
        const double precision =
            static_cast<double>(rights[kind]) / static_cast<double>(founds[kind]);
        EXPECT_GE(recall, 0.95) << FindKindName(kind) << ":" << misses[kind];
        EXPECT_GE(precision, 0.98) << FindKindName(kind) << ":" << misses[kind];
    }
}

TEST_F(ContactsCrawlTest, EachFindComesOnceWithItsFirstPageAfterThatPagesAddresses) {
    const std::map<int32_t, std::vector<RSeenFind>> seen = Harvest(true);
    const std::vector<RSeenFind>& muster = seen.at(1);
    const std::string home = "http://" + web_.HomePage("www.muster-gmbh.de") + "/";
    const auto first = [&](TFindKind Kind, const std::string& Value) {
        return std::ranges::find_if(muster, [&](const RSeenFind& Find) {
            return Find.Kind == Kind && Find.Value == Value;
        });
    };
    // The home page's address comes first, then the home page's other finds; the JSON-LD
    // and the footer both name the phone, which is sent once, with the home page.
    ASSERT_FALSE(muster.empty());
    EXPECT_EQ(muster.front().Kind, TFindKind::Email);
    EXPECT_EQ(muster.front().Value, "info@muster-gmbh.de");
    const auto phone = first(TFindKind::Phone, "+493012345678");
    ASSERT_NE(phone, muster.end());
    EXPECT_THAT(phone->Page, ::testing::AnyOf(home, web_.HomePage("www.muster-gmbh.de")));
    EXPECT_EQ(std::ranges::count_if(muster,
                                    [](const RSeenFind& Find) {
                                        return Find.Kind == TFindKind::Phone &&
                                               Find.Value == "+493012345678";
                                    }),
              1);
    const auto mobile = first(TFindKind::Phone, "+4915123456789");
    ASSERT_NE(mobile, muster.end());
    EXPECT_THAT(mobile->Page, ::testing::EndsWith("/kontakt.html"));
}

TEST_F(ContactsCrawlTest, WithoutTheFindersTheAddressesAreTheSameAndAlone) {
    const std::map<int32_t, std::vector<RSeenFind>> with = Harvest(true);
    const std::map<int32_t, std::vector<RSeenFind>> without = Harvest(false);
    size_t addresses = 0;
    for (int32_t row = 1; row <= static_cast<int32_t>(sites_.size()); ++row) {
        std::vector<std::pair<std::string, std::string>> emailsWith;
        std::vector<std::pair<std::string, std::string>> emailsWithout;
        if (const auto found = with.find(row); found != with.end()) {
            for (const RSeenFind& find : found->second) {
                if (find.Kind == TFindKind::Email) {
                    emailsWith.emplace_back(find.Value, find.Page);
                }
            }
        }
        if (const auto found = without.find(row); found != without.end()) {
            for (const RSeenFind& find : found->second) {
                EXPECT_EQ(find.Kind, TFindKind::Email) << find.Value;
                emailsWithout.emplace_back(find.Value, find.Page);
            }
        }
        EXPECT_EQ(emailsWith, emailsWithout) << sites_[static_cast<size_t>(row - 1)].Host;
        addresses += emailsWithout.size();
    }
    EXPECT_GT(addresses, 0u);
}

}  // namespace
}  // namespace mercaro
