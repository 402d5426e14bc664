// Numbers as company pages write them: the country a national number is read for, the
// national forms of the markets in E.164, and the labels that make a number a phone or fax.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/ut_PhoneNumbers.h"

namespace mercaro::contacts {
namespace {

struct RNumberCase {
    const char* Text;
    const char* Region;
    const char* E164;  // "" for no number
};

TEST(PhoneE164, NationalFormsOfTheMarketsAndExplicitCountryCodes) {
    const std::vector<RNumberCase> cases{
        {"021-5555 0000", "CN", "+862155550000"},
        {"138 0013 8000", "CN", "+8613800138000"},
        {"030 12345678", "DE", "+493012345678"},
        {"0721 1234567", "DE", "+497211234567"},
        {"01 23 45 67 89", "FR", "+33123456789"},
        {"06.12.34.56.78", "FR", "+33612345678"},
        {"02 1234 5678", "IT", "+390212345678"},
        {"91 123 45 67", "ES", "+34911234567"},
        {"020 7946 0958", "GB", "+442079460958"},
        {"(212) 555-0123", "US", "+12125550123"},
        {"022 2345 6789", "IN", "+912223456789"},
        {"(11) 3456-7890", "BR", "+551134567890"},
        {"03-1234-5678", "JP", "+81312345678"},
        {"8 (495) 123-45-67", "RU", "+74951234567"},
        {"04 234 5678", "AE", "+97142345678"},
        // An explicit country code wins over the region, with the trunk "(0)" or "00".
        {"+49 (0) 30 1234567", "FR", "+49301234567"},
        {"0049 30 12345678", "", "+493012345678"},
        {"+1 212 555 0123", "", "+12125550123"},
    };
    for (const RNumberCase& c : cases) {
        const std::optional<std::string> e164 = PhoneE164(c.Text, c.Region);
        ASSERT_TRUE(e164.has_value()) << c.Text << " in " << c.Region;
        EXPECT_EQ(*e164, c.E164) << c.Text << " in " << c.Region;
        EXPECT_TRUE(IsE164Phone(*e164)) << *e164;
    }
}

TEST(PhoneE164, RefusesWhatIsNoValidNumberOfItsCountry) {
    const std::vector<RNumberCase> cases{
        {"2023-10-05", "DE", ""},     // a date that libphonenumber would take as a number
        {"05.10.2023", "DE", ""},     //
        {"2023/10/05", "CN", ""},     //
        {"12345678", "DE", ""},       // too short for a German number with its area
        {"030 12345678", "", ""},     // national, and no country to read it for
        {"+99 123 456 789", "", ""},  // no such country code
        {"020 7946 0958", "US", ""},  // a British number is no American one
        {"12345", "DE", ""},          // a postcode
        {"+49 30 1234567890123456", "DE", ""},
    };
    for (const RNumberCase& c : cases) {
        EXPECT_EQ(PhoneE164(c.Text, c.Region), std::nullopt) << c.Text << " in " << c.Region;
    }
    for (const char* value : {"+49123", "4930123456789", "+49301234567 ", "+0301234567", ""}) {
        EXPECT_FALSE(IsE164Phone(value)) << value;
    }
}

TEST(SitePhoneRegion, SchemaCountryThenCcTldThenPageLanguage) {
    struct RCase {
        const char* Schema;
        const char* Host;
        const char* Language;
        const char* Region;
    };
    const std::vector<RCase> cases{
        {"AT", "www.muster.de", "fr", "AT"},
        {"uk", "www.acme.com", "", "GB"},
        {"Germany", "www.muster.de", "", "DE"},  // a country's name is not read
        {"", "www.muster.de:8080", "en", "DE"},
        {"", "shop.acme.co.uk", "", "GB"},
        {"", "www.acme.com", "de-CH", "CH"},
        {"", "www.acme.com", "zh_Hans_CN", "CN"},
        {"", "www.acme.com", "ja", "JP"},
        {"", "www.acme.eu", "it", "IT"},
        {"", "127.0.0.1", "", ""},
        {"", "www.acme.com", "", ""},
        {"", "www.acme.com", "xx", ""},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(SitePhoneRegion(c.Schema, c.Host, c.Language), c.Region)
            << c.Schema << " " << c.Host << " " << c.Language;
    }
}

// "phone:+49...", "fax:+49...", "whatsapp:+49..." for each number found, in text order.
std::vector<std::string> Labelled(std::string_view Text, const std::string& Region) {
    std::vector<std::string> found;
    for (const RTextNumber& number : FindLabelledNumbers(Text, Region)) {
        if (number.Labels.Phone) {
            found.push_back("phone:" + number.E164);
        }
        if (number.Labels.Fax) {
            found.push_back("fax:" + number.E164);
        }
        if (number.Labels.WhatsApp) {
            found.push_back("whatsapp:" + number.E164);
        }
    }
    return found;
}

TEST(FindLabelledNumbers, LabelsOfTheMarketsNameTheirNumbers) {
    struct RCase {
        const char* Text;
        const char* Region;
        std::vector<std::string> Found;
    };
    const std::vector<RCase> cases{
        {"电话：021-5555 0000", "CN", {"phone:+862155550000"}},
        {"传真：021-5555 0001", "CN", {"fax:+862155550001"}},
        {"手机 138 0013 8000", "CN", {"phone:+8613800138000"}},
        {"Telefon: 030 12345678\nTelefax: 030 12345679",
         "DE",
         {"phone:+493012345678", "fax:+493012345679"}},
        {"Tel.-Nr.: +49 (0) 721 1234567", "DE", {"phone:+497211234567"}},
        {"Tel. 030 12345678 / 030 12345670", "DE", {"phone:+493012345678", "phone:+493012345670"}},
        {"Téléphone : 01 23 45 67 89 - Fax : 01 23 45 67 80",
         "FR",
         {"phone:+33123456789", "fax:+33123456780"}},
        {"Tél. 06 12 34 56 78", "FR", {"phone:+33612345678"}},
        {"Teléfono: 91 123 45 67", "ES", {"phone:+34911234567"}},
        {"Telefono 02 1234 5678", "IT", {"phone:+390212345678"}},
        {"Telefone: (11) 3456-7890", "BR", {"phone:+551134567890"}},
        {"Телефон: 8 (495) 123-45-67", "RU", {"phone:+74951234567"}},
        {"電話：03-1234-5678", "JP", {"phone:+81312345678"}},
        {"Phone number: (212) 555-0123", "US", {"phone:+12125550123"}},
        {"Mobile: 0151 23456789", "DE", {"phone:+4915123456789"}},
        {"Handy 0151 23456789", "DE", {"phone:+4915123456789"}},
        {"T +44 20 7946 0958  F +44 20 7946 0959",
         "",
         {"phone:+442079460958", "fax:+442079460959"}},
        {"WhatsApp: +971 50 123 4567", "AE", {"whatsapp:+971501234567"}},
        {"Tel/WhatsApp: +971 50 123 4567", "AE", {"phone:+971501234567", "whatsapp:+971501234567"}},
        // A number labelled both ways is a fax as well; the finder keeps it out of the phones.
        {"Tel./Fax: 030 12345678", "DE", {"phone:+493012345678", "fax:+493012345678"}},
    };
    for (const RCase& c : cases) {
        EXPECT_THAT(Labelled(c.Text, c.Region), ::testing::ElementsAreArray(c.Found)) << c.Text;
    }
}

TEST(FindLabelledNumbers, NearMissesAreNoNumbers) {
    const std::vector<const char*> texts{
        "Datum: 2023-10-05, Telefon-Sprechzeiten Mo-Fr",
        "Tel: 05.10.2023",                                  // a date behind a label
        "Bestellnummer 4711 0815 2023",                     // an order number
        "Order no. 030 12345678",                           //
        "USt-IdNr.: DE 123456789",                          // VAT
        "USt-IdNr.: DE123456789",                           //
        "Handelsregister: HRB 123456, Amtsgericht Berlin",  // company register
        "IBAN: DE89 3704 0044 0532 0130 00",                // IBAN
        "Preis: 1.299,00 EUR",                              // price
        "Tel: 12345678",                                    // invalid for its country
        "10115 Berlin",                                     // postcode
        "Kontakt 030 12345678",                             // no label in front
        "Telefonica 030 12345678",                          // a word that begins with one
        "Tel: Zentrale\nKundennummer: 030 12345678",        // the label belongs to a line before
    };
    for (const char* text : texts) {
        EXPECT_THAT(Labelled(text, "DE"), ::testing::IsEmpty()) << text;
    }
}

// A page made of numbers is read for a bounded number of them, the first ones.
TEST(FindLabelledNumbers, ReadsABoundedNumberOfNumbersPerPage) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "Tel 030 1" + std::to_string(1000000 + i) + "\n";
    }
    const std::vector<RTextNumber> numbers = FindLabelledNumbers(text, "DE");
    ASSERT_EQ(numbers.size(), kMostNumberReads);
    EXPECT_EQ(numbers.front().E164, "+493011000000");
    EXPECT_EQ(numbers.back().E164,
              "+493011" + std::to_string(1000000 + kMostNumberReads - 1).substr(1));
}

}  // namespace
}  // namespace mercaro::contacts
