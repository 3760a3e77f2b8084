// Message box, about window, colour dialog with its colour store, and the skin frame with the
// skin subject and main.ini. Modal windows are answered through the modal hook.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "platform/Trace.h"
#include "profiles/CJsonFile.h"
#include "ui/dialogs/CAboutWnd.h"
#include "ui/dialogs/CColorSelectWnd.h"
#include "ui/dialogs/CMsgWnd.h"
#include "ui/dialogs/CSkinFrame.h"
#include "ui/dialogs/CSkinSubject.h"
#include "ui/dialogs/ColourStore.h"
#include "ui/dialogs/SkinSettings.h"
#include "ui/framework/CResourceManager.h"
#include "ui/framework/UiNotify.h"

namespace q417::ui {
namespace {

// Each test gets its own user data folder and leaves no hook behind.
class DialogsTest : public ::testing::Test {
protected:
    // Each test sends user data to its own temporary folder, so colour store and main.ini writes
    // stay apart, and it loads the English texts that the assertions compare against.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        FolderRedirects redirects;
        redirects.userData = dir_.path().toStdString() + "/";
        SetFolderRedirects(redirects);
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage("lan_en.xml"));
    }
    void TearDown() override {
        // Clearing the static hooks and redirects keeps a test's lambdas, which capture its
        // locals, from running in later tests.
        CWindowBase::SetModalHook({});
        CSkinFrame::SetOpenFileHook({});
        SetTraceSink({});
        SetFolderRedirects({});
    }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }

    QTemporaryDir dir_;
};

// Clicks a named button of a window the way a user would.
void Click(CWindowBase& window, const QString& name) {
    // A missing control fails the test and returns before it is used, instead of dereferencing
    // null.
    auto* button = window.FindControl<QPushButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    // click emits clicked synchronously, so the window's handler has run by the time Click
    // returns.
    button->click();
}

// Types into an edit: the text changes and the window hears "textchanged".
void Type(CWindowBase& window, const QString& name, const QString& text) {
    auto* edit = window.FindControl<QLineEdit>(name);
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setText(text);
    // The notify is sent right after setText, so the window's textchanged handling runs as it
    // would for a user's typing.
    SendNotify(edit, notify::kTextChanged);
}

int ResultOf(CWindowBase& window) {
    // The modal window is taken to be a CDialogBase, and the hooks return its result as the value
    // of the modal call.
    return static_cast<CDialogBase&>(window).Result();
}

TEST_F(DialogsTest, MessageBoxButtonsDecideTheResult) {
    // One button: only confirm shows, the close button answers 0.
    bool cancelHidden = false;
    bool confirmShown = false;
    QString title, text;
    // The modal hook takes the place of the modal loop: it gets the built window, inspects it, and
    // returns the value the caller sees.
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        cancelHidden = w.FindControl<QWidget>("cancel_btn")->isHidden();
        confirmShown = !w.FindControl<QWidget>("confirm_btn")->isHidden();
        title = w.FindControl<QLabel>("MessageTitle")->text();
        text = w.FindControl<QLabel>("MessageText")->text();
        Click(w, "closebtn");
        return ResultOf(w);
    });
    // The title argument is a text key resolved through the resource manager, the text is shown as
    // given when it is not a key, and the last argument 0 asks for one button.
    EXPECT_EQ(
        ShowMessage(nullptr, "msgwnd_title", "some text that is no key", 96, msgtext::kDefault, 0),
        0);
    EXPECT_TRUE(cancelHidden);
    EXPECT_TRUE(confirmShown);
    EXPECT_EQ(title, CResourceManager::GetInstance().Text("msgwnd_title"));
    EXPECT_NE(title, "msgwnd_title");
    EXPECT_EQ(text, "some text that is no key");

    // Two buttons: confirm answers 1, cancel 0.
    for (const auto& [button, expected] :
         {std::pair{"confirm_btn", 1}, std::pair{"cancel_btn", 0}}) {
        bool bothShown = false;
        // The button name is copied into the lambda, so each pass of the loop clicks its own
        // button.
        CWindowBase::SetModalHook([&, name = QString(button)](CWindowBase& w) {
            bothShown = !w.FindControl<QWidget>("cancel_btn")->isHidden() &&
                        !w.FindControl<QWidget>("confirm_btn")->isHidden();
            Click(w, name);
            return ResultOf(w);
        });
        EXPECT_EQ(ShowMessage(nullptr, "", "message", 96, 0, 1), expected) << button;
        EXPECT_TRUE(bothShown);
    }

    // Whatever a closing path hands back, only the confirm button's 1 counts as yes.
    CWindowBase::SetModalHook([](CWindowBase&) { return 2; });
    EXPECT_EQ(ShowMessage(nullptr, "", "message", 96, 0, 1), 0);
}

TEST_F(DialogsTest, MessageBoxReplacesAnUnknownScaleBy96) {
    // Traces are collected so the scale errors can be counted.
    std::vector<std::string> traces;
    SetTraceSink([&](std::string_view line) { traces.emplace_back(line); });
    std::vector<int> seen;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        seen.push_back(w.Dpi());
        return 0;
    });
    // 100 is not an accepted scale, so it becomes 96 with an error trace; 144 is kept; the third
    // call also ends at 96, which makes two error traces for three windows.
    ShowMessage(nullptr, "", "x", 100, 0, 0);
    ShowMessage(nullptr, "", "x", 144, 0, 0);
    ShowMessageText(nullptr, "formatted 12", 0);
    EXPECT_EQ(seen, (std::vector<int>{96, 144, 96}));
    EXPECT_EQ(std::count_if(
                  traces.begin(), traces.end(),
                  [](const std::string& t) { return t.find("MSG_WND DPI SET ERROR") != t.npos; }),
              2);
}

TEST_F(DialogsTest, MessageBoxKeepsTheLayoutTextsForAnEmptyTitleOrText) {
    const auto& texts = CResourceManager::GetInstance();
    QString title, text, textId;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        title = w.FindControl<QLabel>("MessageTitle")->text();
        auto* label = w.FindControl<QLabel>("MessageText");
        text = label->text();
        // textid is read to see whether the label still follows a language key.
        textId = label->property("textid").toString();
        return 0;
    });
    // An empty title and an empty text both keep what the layout set.
    ShowMessage(nullptr, "", "", 96, 0, 0);
    EXPECT_EQ(title, texts.Text("msgwnd_title"));
    EXPECT_FALSE(title.isEmpty());
    // The layout's text stays, still following the language.
    EXPECT_EQ(textId, "msgwnd_text");
    EXPECT_EQ(text, texts.Text("msgwnd_text"));
    // Only the empty one keeps the layout's.
    ShowMessage(nullptr, "", "message_text_5", 96, 0, 0);
    EXPECT_EQ(title, texts.Text("msgwnd_title"));
    EXPECT_EQ(text, texts.Text("message_text_5"));
    EXPECT_TRUE(textId.isEmpty());
}

TEST_F(DialogsTest, AboutShowsTheProgramVersion) {
    // The version is set only for this call and reset afterwards, so it does not leak into other
    // tests.
    QCoreApplication::setApplicationVersion("3.1.4");
    QString version;
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        version = w.FindControl<QLabel>("software_ver_label")->text();
        Click(w, "closebtn");
        return ResultOf(w);
    });
    ShowAbout(nullptr, 96);
    QCoreApplication::setApplicationVersion({});
    // The label is the software_rev_text template with the version filled in through arg.
    EXPECT_EQ(version, CResourceManager::GetInstance().Text("software_rev_text").arg("3.1.4"));
    EXPECT_TRUE(version.contains("3.1.4"));
}

// ---- colour dialog and store

ColourOptions LayoutDefaults() {
    // Build reads the colour store, so this returns what the dialog starts with, including
    // anything already stored.
    CColorSelectWnd wnd;
    EXPECT_TRUE(wnd.Build());
    return wnd.Options();
}

TEST_F(DialogsTest, ColourStoreRoundTripsAndHexReadsWithBase16) {
    ColourOptions written;
    for (int i = 0; i < kColourOptionCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        // Each slot gets a distinct value: preset i is opaque plus i times 0x010203, for example
        // slot 2 gives 0xFF020406; collected i is 0xFF100000 plus i; every third slot is marked
        // filled.
        written.presets[s] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203);
        written.collected[s] = 0xFF100000u + static_cast<std::uint32_t>(i);
        written.collectedFilled[s] = i % 3 == 0;
    }
    written.presetSelect = 7;
    written.collectSelect = 19;
    // Writing and reading both use the redirected user data folder.
    ASSERT_TRUE(WriteColourStore(written));

    ColourOptions read;
    ASSERT_TRUE(ReadColourStore(read));
    EXPECT_EQ(read.presets, written.presets);
    EXPECT_EQ(read.collected, written.collected);
    EXPECT_EQ(read.collectedFilled, written.collectedFilled);
    EXPECT_EQ(read.presetSelect, 7);
    EXPECT_EQ(read.collectSelect, 19);

    // Hex is read as base 16, with or without 0x; a non-hex digit, an empty text, or a value wider
    // than 32 bits gives 0.
    EXPECT_EQ(ParseColourText("FF20A0FF"), 0xFF20A0FFu);
    EXPECT_EQ(ParseColourText("0x20a0ff"), 0x20A0FFu);
    EXPECT_EQ(ParseColourText("12G4"), 0u);
    EXPECT_EQ(ParseColourText(""), 0u);
    EXPECT_EQ(ParseColourText("1FFFFFFFF"), 0u);
}

TEST_F(DialogsTest, MissingOrDamagedColourStoreLeavesTheLayoutColours) {
    // The fresh folder has no store yet, so these are the layout's own colours.
    const ColourOptions defaults = LayoutDefaults();
    // The layout offers 20 distinct, opaque presets.
    for (std::uint32_t c : defaults.presets) {
        EXPECT_EQ(c >> 24, 0xFFu);
    }
    EXPECT_NE(defaults.presets[0], defaults.presets[1]);

    // Deleted store: the layout's colours.
    QFile::remove(QString::fromStdString(ColourStorePath()));
    EXPECT_EQ(LayoutDefaults().presets, defaults.presets);

    // Wrong types, a short array, a bad hex text and out-of-range indexes.
    const char* damaged = R"({"coloroptioninfo": {
        "palletDialogcoloroption": [{"color": 5}, "plain", {"color": "zz"}, {"color": "FF010203"}],
        "palletDialogcoloroption_selectitem": 20,
        "palletDialogcollectcoloroption": {"color": "FF000000"},
        "palletDialogcollectcoloroption_selectitem": "3"}})";
    // Only entries that are objects with a color field count: 5 and plain leave slots 0 and 1 at
    // the defaults, zz sets slot 2 to 0, FF010203 is read, and the short array leaves slot 4 on at
    // the defaults.
    ASSERT_TRUE(WriteFileAtomically(ColourStorePath(), damaged));
    CColorSelectWnd wnd;
    ASSERT_TRUE(wnd.Build());
    const ColourOptions& got = wnd.Options();
    EXPECT_EQ(got.presets[0], defaults.presets[0]);
    EXPECT_EQ(got.presets[1], defaults.presets[1]);
    EXPECT_EQ(got.presets[2], 0u);  // present but unreadable: 0
    EXPECT_EQ(got.presets[3], 0xFF010203u);
    EXPECT_EQ(got.presets[4], defaults.presets[4]);
    // A select index of 20 lies past the 20 slots and is ignored; the collect entry is an object,
    // not an array, so the filled flags keep the defaults; a select given as a string reads as -1.
    EXPECT_EQ(got.presetSelect, defaults.presetSelect);
    EXPECT_EQ(got.collectedFilled, defaults.collectedFilled);
    EXPECT_EQ(got.collectSelect, -1);

    // A store that does not parse is kept aside when the dialog next writes.
    ASSERT_TRUE(WriteFileAtomically(ColourStorePath(), "{ not json"));
    ColourOptions untouched = defaults;
    EXPECT_FALSE(ReadColourStore(untouched));
    EXPECT_EQ(untouched.presets, defaults.presets);
    // The next write moves the unparsable file aside under a name starting with
    // color_option_info.config.unreadable, and exactly one such file appears.
    ASSERT_TRUE(WriteColourStore(defaults));
    const QStringList aside = QDir(dir_.path()).entryList({"color_option_info.config.unreadable*"});
    EXPECT_EQ(aside.size(), 1);
}

TEST_F(DialogsTest, ChooseColourTakesTheColourOnlyOnOk) {
    CWindowBase::SetModalHook([](CWindowBase& w) {
        Type(w, "color_edit_r", "10");
        // 300 is above 255 and comes back as 255 in the blue channel, while the untouched green
        // keeps 100.
        Type(w, "color_edit_b", "300");  // clamped to the channel's range
        Click(w, "okbtn");
        return ResultOf(w);
    });
    const auto ok = ChooseColour(nullptr, QColor(200, 100, 50), 96);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, QColor(10, 100, 255));

    // Both cancel and the close button discard the edit, so ChooseColour returns no value.
    for (const char* closer : {"cancelbtn", "closebtn"}) {
        CWindowBase::SetModalHook([name = QString(closer)](CWindowBase& w) {
            Type(w, "color_edit_g", "1");
            Click(w, name);
            return ResultOf(w);
        });
        EXPECT_FALSE(ChooseColour(nullptr, QColor(200, 100, 50), 96).has_value()) << closer;
    }
}

TEST_F(DialogsTest, PresetsAndCollectedColoursAreRemembered) {
    // Pick preset 4, collect the colour in the empty slot 2, then edit it there.
    CWindowBase::SetModalHook([](CWindowBase& w) {
        // Choosing preset 4 loads its colour, collecting into the empty slot 2 stores it there,
        // and editing green afterwards updates both the result and that slot.
        Click(w, "color_option_4");
        Click(w, "collect_color_option_2");
        Type(w, "color_edit_g", "77");
        Click(w, "okbtn");
        return ResultOf(w);
    });
    const auto chosen = ChooseColour(nullptr, Qt::black, 96);
    ASSERT_TRUE(chosen.has_value());
    // The expected colour is preset 4 with green set to 77.
    const ColourOptions defaults = LayoutDefaults();
    QColor expected = QColor::fromRgb(defaults.presets[4]);
    expected.setGreen(77);
    EXPECT_EQ(*chosen, expected);

    ColourOptions stored;
    ASSERT_TRUE(ReadColourStore(stored));
    EXPECT_EQ(stored.presetSelect, 4);
    EXPECT_EQ(stored.collectSelect, 2);
    EXPECT_TRUE(stored.collectedFilled[2]);
    EXPECT_FALSE(stored.collectedFilled[3]);
    // The collected colour is saved with the green edit applied.
    EXPECT_EQ(QColor::fromRgb(stored.collected[2]), expected);

    // Reopened: the collected slot is filled and selected, and choosing it gives its colour.
    CWindowBase::SetModalHook([&](CWindowBase& w) {
        auto* slot = w.FindControl<QPushButton>("collect_color_option_2");
        // A filled slot carries the string 1 in its UserData property.
        EXPECT_EQ(slot->property("UserData").toString(), "1");
        EXPECT_TRUE(slot->isChecked());
        EXPECT_TRUE(w.FindControl<QPushButton>("color_option_4")->isChecked());
        Click(w, "collect_color_option_2");
        Click(w, "okbtn");
        return ResultOf(w);
    });
    // Starting from white, clicking the remembered slot returns the stored colour.
    EXPECT_EQ(ChooseColour(nullptr, Qt::white, 96), std::optional<QColor>(expected));
}

// ---- skin

class SkinTest : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        receiver_ = std::make_unique<QObject>();
        // The registration is keyed by receiver_, so destroying that object removes it.
        CSkinSubject::Instance().AddReceiver(
            receiver_.get(), [this](const SkinChangedParam& p) { received_.push_back(p); });
    }
    void TearDown() override {
        // receiver_ is reset before the base TearDown, so the subject drops this receiver while
        // the fixture's vector still exists.
        receiver_.reset();
        DialogsTest::TearDown();
    }
    QString WritePng(const QString& name) {
        // A small real PNG, so code that checks for a loadable picture accepts it.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = Path(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    std::unique_ptr<QObject> receiver_;
    std::vector<SkinChangedParam> received_;
};

TEST_F(SkinTest, ImageColourAndResetAreBroadcastAndRemembered) {
    // QPointer tracks the frame, which can delete itself.
    QPointer<CSkinFrame> frame = new CSkinFrame;
    ASSERT_TRUE(frame->Build());
    auto* image1 = frame->FindControl<QPushButton>("skin_image_btn_1");
    ASSERT_NE(image1, nullptr);
    // The image button's bkimage property is the path that is broadcast when it is clicked.
    const QString image = image1->property("bkimage").toString();
    image1->click();
    ASSERT_EQ(received_.size(), 1u);
    // Clicking an image broadcasts useColor false, colour 0 and that image, saves the choice, and
    // writes FLAGS 1 and IMAGE into the SKINIMAGE section of main.ini.
    EXPECT_EQ(received_[0], (SkinChangedParam{false, 0, image}));
    EXPECT_EQ(ReadSavedSkin(), std::optional(received_[0]));
    QSettings ini(MainIniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("SKINIMAGE/FLAGS").toString(), "1");
    EXPECT_EQ(ini.value("SKINIMAGE/IMAGE").toString(), image);

    auto* colour = frame->FindControl<QPushButton>("skin_color_btn_2");
    ASSERT_NE(colour, nullptr);
    colour->click();
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_TRUE(received_[1].useColor);
    // A colour button broadcasts its bkcolor property as an RGB value with useColor true.
    EXPECT_EQ(received_[1].backgroundColor, QColor(colour->property("bkcolor").toString()).rgb());
    EXPECT_EQ(ReadSavedSkin(), std::optional(received_[1]));

    Click(*frame, "skin_reset");
    ASSERT_EQ(received_.size(), 3u);
    // Reset broadcasts the default image and writes FLAGS 0.
    EXPECT_EQ(received_[2], (SkinChangedParam{false, 0, kDefaultSkinImage}));
    // sync re-reads the file, so the QSettings opened earlier sees what the reset wrote.
    ini.sync();
    EXPECT_EQ(ini.value("SKINIMAGE/FLAGS").toString(), "0");
    EXPECT_EQ(ReadSavedSkin(), std::optional(received_[2]));
    // The frame is deleted here because nothing closed it.
    delete frame.data();
}

TEST_F(SkinTest, OpensUnderTheSkinButton) {
    QWidget host;
    host.setGeometry(100, 100, 400, 300);
    auto* button = new QPushButton(&host);
    button->setGeometry(340, 10, 30, 30);
    host.show();
    QPointer<CSkinFrame> frame = new CSkinFrame(&host);
    // OpenAt places and shows the frame relative to the button's global position.
    frame->OpenAt(button);
    ASSERT_TRUE(frame->isVisible());
    // Its top-right corner sits on the button's bottom-right corner.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    // QRect::right is left plus width minus 1, so 1 is added to reach the button's right edge.
    EXPECT_EQ(frame->geometry().right() + 1, corner.x());
    EXPECT_EQ(frame->geometry().top(), corner.y());
    frame->close();
    // Closing schedules deletion; flushing DeferredDelete events lets the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

TEST_F(SkinTest, CustomImageCancelChangesNothing) {
    const QString own = WritePng("own.png");
    // A custom choice is saved first, so the test can check that the bytes of main.ini stay the
    // same.
    ASSERT_TRUE(SaveSkinChoice({false, 0, own}));
    const QByteArray before = [&] {
        QFile f(MainIniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    int asked = 0;
    // The open file hook takes the place of the file dialog, and an empty path models a cancelled
    // dialog.
    CSkinFrame::SetOpenFileHook([&](QWidget*) {
        ++asked;
        return QString();
    });
    QPointer<CSkinFrame> frame = new CSkinFrame;
    ASSERT_TRUE(frame->Build());
    Click(*frame, "skin_Custom");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(received_.empty());
    QFile after(MainIniPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // The frame closed itself and goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());

    // A file that is no picture is refused the same way.
    const QString notImage = Path("notes.png");
    QFile text(notImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // A text file with a .png name is rejected, because its content is not a picture.
    text.write("not a picture");
    text.close();
    CSkinFrame::SetOpenFileHook([&](QWidget*) { return notImage; });
    frame = new CSkinFrame;
    ASSERT_TRUE(frame->Build());
    Click(*frame, "skin_Custom");
    EXPECT_TRUE(received_.empty());

    // A picture is taken and remembered.
    const QString chosen = WritePng("chosen.png");
    CSkinFrame::SetOpenFileHook([&](QWidget*) { return chosen; });
    frame = new CSkinFrame;
    ASSERT_TRUE(frame->Build());
    // A real picture is broadcast as the background image and read back from main.ini.
    Click(*frame, "skin_Custom");
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], (SkinChangedParam{false, 0, chosen}));
    EXPECT_EQ(ReadSavedSkin(), std::optional(received_[0]));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SkinTest, MainIniValuesAreEscapedAndReadBackSafely) {
    // Without main.ini there is nothing to restore.
    EXPECT_FALSE(ReadSavedSkin().has_value());  // no main.ini yet

    // Characters that the INI syntax itself uses survive the round trip.
    for (const QString& name :
         {QStringLiteral("a;b=c[d].png"), QStringLiteral("line\nbreak, comma.png"),
          QStringLiteral("#hash \"quoted\" \\back.png")}) {
        const QString path = WritePng(name);
        // Each name contains characters that have meaning in INI files, and the path must come
        // back unchanged.
        ASSERT_TRUE(SaveSkinChoice({false, 0, path}));
        const auto read = ReadSavedSkin();
        ASSERT_TRUE(read.has_value()) << name.toStdString();
        EXPECT_EQ(read->backgroundImage, path);
        EXPECT_FALSE(read->useColor);
    }
    // The section keeps only its own keys: an injected line did not become a key.
    QSettings ini(MainIniPath(), QSettings::IniFormat);
    // SKINIMAGE is the only group, so none of the names created a new section.
    EXPECT_EQ(ini.childGroups(), QStringList{"SKINIMAGE"});

    // Relative images stay inside the skin folder; missing images are not restored.
    ASSERT_TRUE(SaveSkinChoice({false, 0, "common/../../../etc/passwd"}));
    EXPECT_FALSE(ReadSavedSkin().has_value());
    EXPECT_TRUE(ResolveSkinImage("../x.png").isEmpty());
    // A path to a file that does not exist is saved but not restored.
    ASSERT_TRUE(SaveSkinChoice({false, 0, Path("gone.png")}));
    EXPECT_FALSE(ReadSavedSkin().has_value());

    // A damaged file reads as nothing.
    ASSERT_TRUE(WriteFileAtomically(MainIniPath().toStdString(), "[SKINIMAGE]\nFLAGS=7\n"));
    EXPECT_FALSE(ReadSavedSkin().has_value());
}

TEST_F(SkinTest, ReceiversGoWithTheirOwner) {
    auto other = std::make_unique<QObject>();
    int otherCalls = 0;
    CSkinSubject::Instance().AddReceiver(other.get(),
                                         [&](const SkinChangedParam&) { ++otherCalls; });
    // A receiver that destroys another owner mid-broadcast does not call into it.
    CSkinSubject::Instance().AddReceiver(receiver_.get(),
                                         [&](const SkinChangedParam&) { other.reset(); });
    // The count is taken first, so the drops can be checked relative to it.
    const int before = CSkinSubject::Instance().ReceiverCount();
    CSkinSubject::Instance().Broadcast({true, 0xFF112233u, {}});
    // other was registered before the destroying receiver, so it is called once, and destroying
    // its owner removes its registration, which lowers the count by 1.
    EXPECT_EQ(otherCalls, 1);  // registered before the destroying receiver
    EXPECT_EQ(CSkinSubject::Instance().ReceiverCount(), before - 1);
    receiver_.reset();
    // receiver_ owned two registrations, so destroying it removes two more, which leaves before
    // minus 3.
    EXPECT_EQ(CSkinSubject::Instance().ReceiverCount(), before - 3);
    // The second broadcast reaches no receiver from this test, so neither count changes, and
    // received_ holds only the first broadcast.
    CSkinSubject::Instance().Broadcast({true, 0xFF445566u, {}});
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(received_.size(), 1u);
}

}  // namespace
}  // namespace q417::ui
