// The desktop's two languages: the translation files are complete (every text of the code has
// its English, and Chinese keeps the program's texts), the files built from them hold what the
// sources say, and under English every text the windows and dialogs show is one of the English
// translations, while under Chinese the windows show exactly what they show without any
// translation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QXmlStreamReader>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "catalogue/ut_SearchEngineUpdate.h"
#include "core/ut_Text.h"
#include "results/ut_EmailGrid.h"
#include "screens/frm_AddressView.h"
#include "screens/frm_EngineSettings.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_HttpFilter.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/ut_EngineSettings.h"
#include "screens/ut_ScreenCommands.h"
#include "screens/ut_ShownTexts.h"
#include "search/ut_SearchRun.h"
#include "shell/frm_Login.h"
#include "shell/frm_Main.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "shell/ut_ShownText.h"
#include "tests/shell/gui_test_support.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// kTsFolder holds the .ts sources that ReadTs() parses; kQmFolder holds the .qm files that
// QTranslator and TTranslations::Install() load. The tests compare the two, so both must come from
// the same build.
const fs::path kTsFolder = MERCARO_TS_FOLDER;
const fs::path kQmFolder = MERCARO_QM_FOLDER;

// ---- the translation files ---------------------------------------------------------------------

struct RTsMessage {
    // Context and Source together identify a text: the same Source under two contexts is two
    // messages, each with its own Translation.
    QString Context;
    QString Source;
    QString Translation;
    QString Type;  // empty for a finished translation, else "unfinished", "vanished", ...
};

// Streams through the XML and adds one entry per translation element, so a message without that
// element is not listed. The failures are EXPECTs because an ASSERT cannot return from a function
// with a result; after a failed open the caller gets an empty list and has to cope with it.
std::vector<RTsMessage> ReadTs(const fs::path& File) {
    QFile file(QString::fromStdString(File.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << File;
    std::vector<RTsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    RTsMessage message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"name") {
            // The context name stands once, ahead of its messages, so it is remembered and copied
            // into each message until the next name comes.
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            // Starts from empty fields, so that nothing of the message before is carried over.
            message = {context, {}, {}, {}};
        } else if (xml.name() == u"source") {
            message.Source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // The attribute has to be read before readElementText(), which moves the reader on to
            // the end tag, where there are no attributes.
            message.Type = xml.attributes().value(QStringLiteral("type")).toString();
            // readElementText() accepts plain text only: a child element, such as the plural forms
            // Qt writes inside a translation, raises a reader error, which ends the loop and fails
            // the check below.
            message.Translation = xml.readElementText();
            messages.push_back(message);
        }
    }
    // atEnd() is also true after an error, so only this check tells a malformed file from one read
    // to its end.
    EXPECT_FALSE(xml.hasError()) << File << ": " << xml.errorString().toStdString();
    return messages;
}

// Chinese characters and the full-width punctuation that goes with them ("：", "【】").
bool HasChinese(const QString& Text) {
    // The last range holds the full-width forms, so a caption like "VerNo：" counts as Chinese
    // through its colon alone, while "VerNo:" does not.
    static const QRegularExpression chinese(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return Text.contains(chinese);
}

// Returns a set, so order and repetition do not matter: "%1 of %2" and "%2: %1, %1" both give
// {"%1", "%2"}. A translation may move its placeholders but not lose or invent one. The digits are
// taken greedily, so "%10" is one placeholder and not "%1" followed by a zero.
std::set<QString> Placeholders(const QString& Text) {
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]+"));
    std::set<QString> found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(Text)) {
        found.insert(match.captured());
    }
    return found;
}

// Names a message in failure output, for example: MyContext / "Start".
std::string Named(const RTsMessage& Message) {
    return (Message.Context + QStringLiteral(" / \"") + Message.Source + QLatin1Char('"'))
        .toStdString();
}

TEST(TranslationFiles, EveryTextHasAnEnglishTranslationWithItsPlaceholders) {
    const std::vector<RTsMessage> english = ReadTs(kTsFolder / "mercaro_en.ts");
    // An empty list would pass the loop below without checking anything, so a file that could not
    // be read stops the test here.
    ASSERT_GT(english.size(), 100u) << "the English file holds the program's texts";
    for (const RTsMessage& message : english) {
        // Qt's tools mark a translation as finished by leaving the type out, so any type at all is
        // a failure, "vanished" and "obsolete" included.
        EXPECT_TRUE(message.Type.isEmpty())
            << Named(message) << " is " << message.Type.toStdString();
        EXPECT_FALSE(message.Translation.trimmed().isEmpty()) << Named(message);
        EXPECT_FALSE(HasChinese(message.Translation))
            << Named(message) << " -> " << message.Translation.toStdString();
        EXPECT_EQ(Placeholders(message.Translation), Placeholders(message.Source))
            << Named(message);
    }
}

// The English captions the program has always shown stay under Chinese; its other English
// texts, which no Chinese reader saw before, are Chinese there.
TEST(TranslationFiles, ChineseKeepsTheProgramsTextsAndItsEnglishCaptions) {
    const std::vector<RTsMessage> english = ReadTs(kTsFolder / "mercaro_en.ts");
    const std::vector<RTsMessage> chinese = ReadTs(kTsFolder / "mercaro_zh_CN.ts");
    const auto key = [](const RTsMessage& Message) {
        return std::pair{Message.Context, Message.Source};
    };
    std::set<std::pair<QString, QString>> englishKeys;
    std::set<std::pair<QString, QString>> chineseKeys;
    for (const RTsMessage& message : english) {
        englishKeys.insert(key(message));
    }
    for (const RTsMessage& message : chinese) {
        chineseKeys.insert(key(message));
    }
    EXPECT_EQ(chineseKeys, englishKeys) << "both files hold the same texts";

    const std::set<QString> keptCaptions = {
        QStringLiteral("EMail"),
        QStringLiteral("Email"),
        QStringLiteral("Extract e-mail address from selected websites"),
        QStringLiteral("Excel File"),
        QStringLiteral("Text File"),
        QStringLiteral("Threads:"),
        QStringLiteral("Time Out:"),
        QStringLiteral(" Seconds"),
        QStringLiteral("CompanyName："),
        QStringLiteral("Operator："),
        QStringLiteral("VerNo："),
    };
    const std::set<QString> translatedEnglish = {
        QStringLiteral("Addresses with source"),
        QStringLiteral("Export FileName"),
        QStringLiteral("Excel workbook"),
        QStringLiteral("CSV, comma-separated, UTF-8"),
        QStringLiteral("Tab-separated text, UTF-16"),
        QStringLiteral("not searched"),
        QStringLiteral("failed"),
        QStringLiteral("refused by the engine"),
    };
    size_t kept = 0;
    size_t translated = 0;
    for (const RTsMessage& message : chinese) {
        EXPECT_TRUE(message.Type.isEmpty())
            << Named(message) << " is " << message.Type.toStdString();
        if (HasChinese(message.Source) || keptCaptions.contains(message.Source)) {
            EXPECT_EQ(message.Translation, message.Source) << Named(message);
            kept += keptCaptions.contains(message.Source) ? 1 : 0;
        }
        if (translatedEnglish.contains(message.Source)) {
            EXPECT_TRUE(HasChinese(message.Translation)) << Named(message);
            ++translated;
        }
    }
    EXPECT_GE(kept, keptCaptions.size()) << "every kept caption is a text of the code";
    EXPECT_EQ(translated, translatedEnglish.size());
}

// The .qm files the build made answer every text as its source says.
TEST(TranslationFiles, TheBuiltFilesHoldTheTranslations) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        // A new translator for each language, so that no text loaded for the first can answer for
        // the second.
        QTranslator translator;
        // load() adds the .qm suffix itself. When it fails, the ASSERT ends the whole test, so the
        // language after it is not tried.
        ASSERT_TRUE(translator.load(QStringLiteral("mercaro_") + QLatin1String(language),
                                    QString::fromStdString(kQmFolder.string())))
            << "built into " << kQmFolder;
        const std::vector<RTsMessage> messages =
            ReadTs(kTsFolder / ("mercaro_" + std::string(language) + ".ts"));
        for (const RTsMessage& message : messages) {
            // translate() returns a null string for a text it does not hold, which differs from
            // any translation that is not empty. The temporary byte arrays live until the call is
            // over, so passing their constData() is fine.
            EXPECT_EQ(translator.translate(message.Context.toUtf8().constData(),
                                           message.Source.toUtf8().constData()),
                      message.Translation)
                << Named(message);
        }
    }
}

// ---- what the windows show ---------------------------------------------------------------------

// One text a window shows, and where.
struct RShown {
    QString Text;
    std::string Where;
};

// Drops blank texts, such as those of separators and untitled widgets, but stores the others
// untrimmed: a suffix like " Seconds" has to keep its leading space to match its translation.
// Where reads like "atnStop (QAction, action)".
void AddShown(std::vector<RShown>& Texts, const QString& Text, const QObject& Owner,
              const char* What) {
    if (!Text.trimmed().isEmpty()) {
        Texts.push_back({Text, Owner.objectName().toStdString() + " (" +
                                   Owner.metaObject()->className() + ", " + What + ")"});
    }
}

// Walks the actions depth first, going into submenus right after the action that opens them.
void AddActions(std::vector<RShown>& Texts, const QList<QAction*>& Actions) {
    for (const QAction* action : Actions) {
        AddShown(Texts, action->text(), *action, "action");
        // A tip of its own; Qt's default is the text without its "...".
        QString plain = action->text();
        if (plain.endsWith(QStringLiteral("..."))) {
            plain.chop(3);
        }
        // Only the dots are taken off for the comparison, not the mnemonic. For an action "&Open"
        // Qt's default tip is "Open", which differs and is therefore listed; the patterns without
        // mnemonics in EnglishPatterns() are there to match it.
        if (action->toolTip() != plain) {
            AddShown(Texts, action->toolTip(), *action, "action tip");
        }
        if (action->menu() != nullptr) {
            AddActions(Texts, action->menu()->actions());
        }
    }
}

void AddHeader(std::vector<RShown>& Texts, const QAbstractItemView& View,
               const QHeaderView* Header) {
    // isHidden() asks whether the header was hidden on purpose. isVisible() would be false for
    // every header of a dialog that is never shown, and the dialogs here are read without being
    // shown.
    if (Header == nullptr || Header->isHidden() || View.model() == nullptr) {
        return;
    }
    for (int section = 0; section < Header->count(); ++section) {
        // The section number is the logical index, which both isSectionHidden() and headerData()
        // expect, so columns the user could drag elsewhere are still named correctly.
        if (!Header->isSectionHidden(section)) {
            AddShown(Texts, View.model()->headerData(section, Qt::Horizontal).toString(), View,
                     "header");
        }
    }
}

// Every text Window and its children show: titles, labels, buttons, boxes, menus and actions,
// the headers of grids, tips and placeholders. Not the cells of grids and trees, which are data.
std::vector<RShown> ShownTexts(QWidget& Window) {
    std::vector<RShown> texts;
    // findChildren() searches all levels, hidden widgets included, but leaves out the window
    // itself, which is put in front so that its own title and actions are read as well. A menu
    // reached by two ways is listed twice, which does no harm to the tests.
    QList<QWidget*> widgets = Window.findChildren<QWidget*>();
    widgets.prepend(&Window);
    for (QWidget* widget : widgets) {
        AddShown(texts, widget->windowTitle(), *widget, "title");
        AddShown(texts, widget->toolTip(), *widget, "tip");
        AddActions(texts, widget->actions());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            AddShown(texts, label->text(), *label, "label");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            AddShown(texts, button->text(), *button, "button");
            // A tool button's menu need not be a child of the window, so the walk over the
            // children may miss it.
            if (auto* tool = qobject_cast<QToolButton*>(widget); tool && tool->menu()) {
                AddActions(texts, tool->menu()->actions());
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            AddShown(texts, group->title(), *group, "group");
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // Only the placeholder is the program's text; what stands in the field is data.
            AddShown(texts, edit->placeholderText(), *edit, "placeholder");
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            AddShown(texts, spin->prefix(), *spin, "prefix");
            AddShown(texts, spin->suffix(), *spin, "suffix");
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // Reads all the items, not just the current one, so the closed list is covered too.
            for (int i = 0; i < combo->count(); ++i) {
                AddShown(texts, combo->itemText(i), *combo, "item");
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                AddShown(texts, tabs->tabText(i), *tabs, "tab");
            }
        } else if (auto* table = qobject_cast<QTableView*>(widget)) {
            AddHeader(texts, *table, table->horizontalHeader());
        } else if (auto* tree = qobject_cast<QTreeView*>(widget)) {
            AddHeader(texts, *tree, tree->header());
        }
    }
    return texts;
}

// The English translations as patterns: a placeholder stands for any data.
std::vector<QRegularExpression> EnglishPatterns() {
    std::vector<QRegularExpression> patterns;
    for (const RTsMessage& message : ReadTs(kTsFolder / "mercaro_en.ts")) {
        QStringList pieces;
        for (const QString& piece :
             message.Translation.split(QRegularExpression(QStringLiteral("%[0-9]+")))) {
            // Escaped piece by piece, before joining, so that the brackets and dots of a
            // translation are literal while the ".*" put between the pieces stays a wildcard.
            // "Found %1 (%2)" is split into "Found ", " (" and ")" and then matches "Found 3
            // (new)".
            pieces.push_back(QRegularExpression::escape(piece));
        }
        const QString pattern = pieces.join(QStringLiteral(".*"));
        // Anchored, so that the whole text has to match: the pattern for "Start" must not accept
        // "Start here". The option lets a placeholder stand for data with line breaks.
        patterns.emplace_back(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
        // Qt shows a menu's or an action's text without its mnemonic in tool tips.
        QString plain = pattern;
        // escape() has already turned "&" into "\&", so that is what is removed: "E&xit" became
        // "E\&xit" and gives a second pattern for "Exit".
        plain.replace(QStringLiteral("\\&"), QString());
        if (plain != pattern) {
            patterns.emplace_back(QRegularExpression::anchoredPattern(plain),
                                  QRegularExpression::DotMatchesEverythingOption);
        }
    }
    return patterns;
}

// Data a window shows that is no text of the program: numbers, web addresses (a plug-in's
// default), the program's name, and the languages' names in the language chooser, each in its
// own language.
bool IsData(const QString& Text) {
    // Accepts texts made only of digits, spaces and these signs, like "3/10" or "50 %"; a single
    // letter makes the text one that needs a translation.
    static const QRegularExpression number(QStringLiteral("^[0-9 ./%:-]*$"));
    // No blank is allowed in the address, so a sentence that merely begins with one is not taken
    // for data.
    static const QRegularExpression address(QStringLiteral("^https?://\\S*$"));
    static const std::set<QString> names = {QStringLiteral("Mercaro"), QStringLiteral("English"),
                                            QStringLiteral("中文")};
    return number.match(Text).hasMatch() || address.match(Text).hasMatch() || names.contains(Text);
}

// The texts of Texts that are not English translations, with where they are.
std::vector<std::string> NotEnglish(const std::vector<RShown>& Texts) {
    // Built once for the process, on the first call, because the file is parsed and a regular
    // expression made for each translation.
    static const std::vector<QRegularExpression> patterns = EnglishPatterns();
    std::vector<std::string> strangers;
    for (const RShown& shown : Texts) {
        // Has to come before the check for Chinese, which would otherwise report "中文" in the
        // language chooser.
        if (IsData(shown.Text)) {
            continue;
        }
        const bool translated = std::ranges::any_of(
            patterns, [&](const QRegularExpression& p) { return p.match(shown.Text).hasMatch(); });
        // Matching a pattern is not enough, since a placeholder's ".*" also accepts Chinese. For
        // the same reason the sample data in the windows must hold no Chinese under English.
        if (HasChinese(shown.Text) || !translated) {
            strangers.push_back("\"" + shown.Text.toStdString() + "\" at " + shown.Where);
        }
    }
    return strangers;
}

// Keeps order and repetitions and drops only the places, so that two walks can be compared text by
// text.
std::vector<QString> TextsOf(const std::vector<RShown>& Shown) {
    std::vector<QString> texts;
    texts.reserve(Shown.size());
    for (const RShown& shown : Shown) {
        texts.push_back(shown.Text);
    }
    return texts;
}

// Fixture that installs a language with Speak() and then builds the windows afresh in
// EveryWindowsTexts(), so that they are created with the translations already in place.
class LanguageTest : public testing::GuiTest {
protected:
    // The ASSERT leaves only this function: a test goes on after a failed Speak(), though it is
    // marked as failed.
    void Speak(TLanguage Language) {
        translations_ = std::make_unique<TTranslations>();
        ASSERT_TRUE(translations_->Install(Language, kQmFolder));
    }

    // The windows of the program that need no server: the main window with both screens, and
    // the dialogs, with a little data so that their grids show their headers.
    std::vector<RShown> EveryWindowsTexts() {
        std::vector<RShown> texts;
        const auto add = [&texts](QWidget& Window) {
            const std::vector<RShown> more = ShownTexts(Window);
            texts.insert(texts.end(), more.begin(), more.end());
        };
        {
            // The block destroys the main window before the dialogs are built, so each is read on
            // its own.
            TfrmMain main;
            RegisterScreenCommands(main);
            main.show();
            add(main);
            auto* website = main.findChild<TfrmSearchHttp*>();
            auto* email = main.findChild<TfrmSearchEmail*>();
            EXPECT_NE(website, nullptr);
            EXPECT_NE(email, nullptr);
            if (website != nullptr && email != nullptr) {
                // The caller owns this menu and it is created on request, so the walk over the
                // main window's children cannot be relied on to find it; its actions are added by
                // hand.
                const std::unique_ptr<QMenu> menu = website->EngineTreeMenu({0, 0});
                AddActions(texts, menu->actions());
                // The answers of a few actions that need no data.
                website->atnExportFile->trigger();
                // The window's texts were collected before these triggers, so what the actions
                // answer reaches the list only through the message boxes taken at the end.
                website->atnStop->trigger();
                email->atnExportEmail->trigger();
            }
            main.hide();
        }
        TfrmEnterKeywords keywords;
        add(keywords);
        TfrmHttpFilter filter;
        add(filter);
        TExportTable addresses;
        // The eight names match the eight cells of the row below by position; a column added to
        // one has to be added to the other.
        addresses.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                                u"Role",        u"Freemail", u"SameDomain", u"State"};
        addresses.Rows = {{u"Acme", u"www.acme.example", u"info@acme.example",
                           u"http://www.acme.example/", u"yes", u"no", u"yes", u"done"}};
        TfrmAddressView view(addresses);
        add(view);
        // One setting has a Chinese label and the other has none, and they also differ in being
        // secret and required. The default address passes as data in IsData().
        const std::vector<RPluginSetting> settings{{.Name = u"ApiKey",
                                                    .Label = u"API key",
                                                    .LabelChinese = u"API 密钥",
                                                    .DefaultValue = u"",
                                                    .Secret = true,
                                                    .Required = true},
                                                   {.Name = u"Endpoint",
                                                    .Label = u"Service address",
                                                    .LabelChinese = u"",
                                                    .DefaultValue = u"http://127.0.0.1:9/",
                                                    .Secret = false,
                                                    .Required = false}};
        // Captioned as the website screen does it: the plug-in's labels in the language shown.
        TfrmEngineSettings engine(
            TEngineSettingsForm(u"BRAVE", settings, {},
                                ShownLanguage() == TLanguage::English ? TSettingCaptions::English
                                                                      : TSettingCaptions::Chinese),
            u"Brave");
        add(engine);
        TfrmLogin login;
        add(login);
        // Comes last, so that the boxes opened by anything above are included. Only the message is
        // taken, not the box's other parts.
        for (const RMsgBoxCall& box : TakeMsgBoxes()) {
            texts.push_back({ToQString(box.Msg), "message box"});
        }
        return texts;
    }

    // Lets go of the translations before the base class cleans up, and so before the next test,
    // which may expect to start without any.
    void TearDown() override {
        translations_.reset();
        GuiTest::TearDown();
    }

private:
    // Null until Speak() is called; the first walk of the Chinese test depends on that.
    std::unique_ptr<TTranslations> translations_;
};

TEST_F(LanguageTest, UnderEnglishEveryTextShownIsAnEnglishTranslation) {
    Speak(TLanguage::English);
    const std::vector<RShown> texts = EveryWindowsTexts();
    // The walk reached the windows and the translations took.
    const std::vector<QString> all = TextsOf(texts);
    // NotEnglish() finds nothing wrong in an empty list, so these samples show that each window,
    // the menus' actions and the message boxes were really reached.
    for (const char* expected :
         {"Search Company Websites", "Search E-mail", "Enter keywords", "Search filter",
          "View by address", "Sign in", "Language", "Extract e-mail address from selected websites",
          "Company name", "Start", "Nothing to export", "No search is running"}) {
        EXPECT_TRUE(std::ranges::count(all, QString::fromUtf8(expected)) > 0) << expected;
    }
    // A lower bound and not a count, so that adding a text to a window does not break the test.
    EXPECT_GT(texts.size(), 80u);
    EXPECT_THAT(NotEnglish(texts), IsEmpty());
}

// In either language a dialog shows each of its boxes and buttons whole: a longer English
// label widens the dialog rather than pushing its boxes past the edge.
TEST_F(LanguageTest, InEitherLanguageTheDialogsShowTheirBoxesWhole) {
    for (const TLanguage language : {TLanguage::Chinese, TLanguage::English}) {
        Speak(language);
        TfrmEnterKeywords keywords;
        TfrmHttpFilter filter;
        for (QWidget* dialog : std::initializer_list<QWidget*>{&keywords, &filter}) {
            SCOPED_TRACE(dialog->objectName().toStdString() +
                         (language == TLanguage::English ? " English" : " Chinese"));
            dialog->show();
            ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->isVisible(); }));
            for (const QWidget* child : dialog->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(dialog) ||
                    (qobject_cast<const QLineEdit*>(child) == nullptr &&
                     qobject_cast<const QPushButton*>(child) == nullptr)) {
                    continue;
                }
                const QRect place(child->mapTo(dialog, QPoint(0, 0)), child->size());
                EXPECT_TRUE(dialog->rect().contains(place))
                    << child->objectName().toStdString() << " at " << place.x() << "+"
                    << place.width() << " in " << dialog->width();
            }
            dialog->hide();
        }
    }
}

TEST_F(LanguageTest, UnderChineseTheWindowsShowTheTextsOfTheCode) {
    // This walk has to come before Speak(), since it records the texts as they stand in the code.
    const std::vector<QString> untranslated = TextsOf(EveryWindowsTexts());
    Speak(TLanguage::Chinese);
    const std::vector<QString> chinese = TextsOf(EveryWindowsTexts());
    // Compares order and number as well as the texts, so both walks must build the same windows
    // with the same data. A window showing one of the English texts that Chinese translates would
    // fail here.
    EXPECT_EQ(chinese, untranslated);
    EXPECT_TRUE(std::ranges::count(chinese, QStringLiteral("搜索公司网站")) > 0);
}

// The texts the layers below the screens send show translated when they are the program's,
// and as they stand when they are data.
// Under English the exports the desktop writes are headed in English, the columns of the
// other kinds of find and a directory's included; the command line's keys stay as they are.
TEST_F(LanguageTest, UnderEnglishEveryExportCaptionIsEnglish) {
    Speak(TLanguage::English);
    for (const std::span<const RExportColumn> columns :
         {TEmailGrid::AllEmailColumns(), TEmailGrid::PerAddressColumns()}) {
        const std::vector<RExportColumn> shown = ShownExportColumns(columns);
        ASSERT_EQ(shown.size(), columns.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            const std::u16string& caption = shown[i].Caption;
            EXPECT_TRUE(std::ranges::all_of(caption, [](char16_t c) { return c < 0x80; }))
                << TextToUtf8(caption);
            EXPECT_EQ(shown[i].Key, columns[i].Key);
        }
    }
    EXPECT_EQ(ShownExportCaptions({u"地址", u"电话", u"传真"}),
              (TStringList{u"Address", u"Phone", u"Fax"}));
}

TEST_F(LanguageTest, TheLowerLayersTextsShowTranslatedAndDataAsItStands) {
    Speak(TLanguage::English);
    const struct {
        const RShownTextTable& Table;
        std::u16string_view Text;
        const char* English;
    } cases[] = {
        {kSearchRunStatusTexts, kStatusStartingSearch, "Starting the search"},
        {kSearchRunStatusTexts, kStatusSearching, "Searching"},
        {kSearchRunStatusTexts, kStatusUpdatingSearchEngine, "Updating the search engine..."},
        {kSearchRunStatusTexts, kStatusUpdateSearchEngineFailed,
         "Updating the search engine failed"},
        {kEmailGridStateTexts, kShowTextPendingText, "Pending"},
        {kEmailGridStateTexts, kShowTextExtractingText, "Working"},
        {kEmailGridStateTexts, kShowTextFinishedText, "Done"},
        {kEmailGridStateTexts, kShowTextProcessFailedText, "Failed"},
        {kEmailGridStateTexts, kShowTextFailedText, "Failed"},
        {kEmailGridFailureTexts, u"连接被拒绝", "connection refused"},
        {kExportFilterTexts, u"Addresses with source", "Addresses with source"},
        {kExportFilterTexts, u"Excel workbook", "Excel workbook"},
        // The screens' own caption says in English what the file holds.
        {kExportFilterTexts, u"Excel File", "Tab-separated text, UTF-16"},
        {kExportFilterTexts, u"CSV, comma-separated, UTF-8", "CSV, comma-separated, UTF-8"},
        // Data: an engine's own status, a catalogue's name, a file name.
        {kSearchRunStatusTexts, u"Brave: 3 pages", "Brave: 3 pages"},
        {kEmailGridStateTexts, u"通用搜索引擎", "通用搜索引擎"},
        {kExportFilterTexts, u"list.csv", "list.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(c.Table, c.Text), QString::fromUtf8(c.English))
            << c.Table.Context << " " << TextToUtf8(c.Text);
    }
    // Every text of every table has its English.
    for (const RShownTextTable* table : {&kSearchRunStatusTexts, &kEmailGridStateTexts,
                                         &kEmailGridFailureTexts, &kExportFilterTexts}) {
        for (const char* source : table->Sources) {
            const QString shown = ShownText(*table, Utf8ToText(source));
            EXPECT_FALSE(HasChinese(shown)) << table->Context << " " << source;
        }
    }
}

}  // namespace
}  // namespace mercaro
