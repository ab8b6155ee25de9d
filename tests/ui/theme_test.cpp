// The theme library: without a provider every operation answers "not themed" or "failed" and
// writes no out-argument; with one, the operations it has are its own and the others keep the
// fixed answers.
#include <QRect>

#include <gtest/gtest.h>

#include "src/ui/ui_theme.h"

namespace {

// Leaves the library without a provider after each test, whatever the test installed.
class ThemeFallback : public ::testing::Test {
  protected:
    // The library is one instance shared by the tests, so an installed provider would go on
    // answering in the next one, and the provider used below is a local that ends with its test.
    void TearDown() override { ThemeLibrary::instance().setProvider(nullptr); }
};

// The operations are grouped by what they return: a status, a plain number, or a handle or colour.
// Out-arguments get marker values first and are compared after the calls.
TEST_F(ThemeFallback, WithoutProviderEveryOperationGivesTheFixedAnswer) {
    const ThemeLibrary& t = ThemeLibrary::instance();
    // The rest makes sense only without a provider; one left installed would be handed the made-up
    // handle below.
    ASSERT_FALSE(t.loaded());
    // Its address serves as a handle that is not null, so the failures cannot be put down to a
    // missing handle.
    int marker = 0;
    UIhtheme theme = &marker;
    // The marker rectangle differs both from r and from an empty QRect, so copying the input or
    // clearing the output would be noticed.
    QRect r(1, 2, 30, 40), out(7, 7, 7, 7);
    const QRect untouched = out;
    // These start values are not zero, so an operation that cleared its output before failing
    // would be caught as well.
    UIcolorref colour = 0x123456;
    int value = 77;
    wchar_t text[8] = L"keep";

    // The calls run while the array is being initialised, in the order written, so all of them are
    // done before the first check. The name beside each result tells which operation a failure
    // belongs to.
    struct Status {
        const char* op;
        UIhresult got;
    } const statuses[] = {
        {"CloseThemeData", t.CloseThemeData(theme)},
        {"CloseThemeData(null)", t.CloseThemeData(nullptr)},
        {"DrawThemeBackground", t.DrawThemeBackground(theme, nullptr, 1, 1, &r, nullptr)},
        {"DrawThemeText", t.DrawThemeText(theme, nullptr, 1, 1, L"x", 1, 0, 0, &r)},
        {"GetThemeBackgroundContentRect",
         t.GetThemeBackgroundContentRect(theme, nullptr, 1, 1, &r, &out)},
        {"GetThemeBackgroundExtent", t.GetThemeBackgroundExtent(theme, nullptr, 1, 1, &r, &out)},
        {"GetThemePartSize", t.GetThemePartSize(theme, nullptr, 1, 1, &r, 0, nullptr)},
        {"GetThemeTextExtent", t.GetThemeTextExtent(theme, nullptr, 1, 1, L"x", 1, 0, &r, &out)},
        {"GetThemeTextMetrics", t.GetThemeTextMetrics(theme, nullptr, 1, 1, nullptr)},
        {"GetThemeBackgroundRegion", t.GetThemeBackgroundRegion(theme, nullptr, 1, 1, &r, nullptr)},
        {"HitTestThemeBackground",
         t.HitTestThemeBackground(theme, nullptr, 1, 1, 0, &r, nullptr, 0, 0, nullptr)},
        {"DrawThemeEdge", t.DrawThemeEdge(theme, nullptr, 1, 1, &r, 0, 0, &out)},
        {"DrawThemeIcon", t.DrawThemeIcon(theme, nullptr, 1, 1, &r, nullptr, 0)},
        {"GetThemeColor", t.GetThemeColor(theme, 1, 1, UI_TMT_TEXTCOLOR, &colour)},
        {"GetThemeMetric", t.GetThemeMetric(theme, nullptr, 1, 1, 0, &value)},
        {"GetThemeString", t.GetThemeString(theme, 1, 1, 0, text, 8)},
        {"GetThemeBool", t.GetThemeBool(theme, 1, 1, 0, &value)},
        {"GetThemeInt", t.GetThemeInt(theme, 1, 1, 0, &value)},
        {"GetThemeEnumValue", t.GetThemeEnumValue(theme, 1, 1, 0, &value)},
        {"GetThemePosition", t.GetThemePosition(theme, 1, 1, 0, nullptr)},
        {"GetThemeFont", t.GetThemeFont(theme, nullptr, 1, 1, 0, nullptr)},
        {"GetThemeRect", t.GetThemeRect(theme, 1, 1, 0, &out)},
        {"GetThemeMargins", t.GetThemeMargins(theme, nullptr, 1, 1, 0, &r, nullptr)},
        {"GetThemeIntList", t.GetThemeIntList(theme, 1, 1, 0, nullptr)},
        {"GetThemePropertyOrigin", t.GetThemePropertyOrigin(theme, 1, 1, 0, &value)},
        {"SetWindowTheme", t.SetWindowTheme(nullptr, L"a", L"b")},
        {"GetThemeFilename", t.GetThemeFilename(theme, 1, 1, 0, text, 8)},
        {"GetThemeSysFont", t.GetThemeSysFont(theme, 0, nullptr)},
        {"GetThemeSysString", t.GetThemeSysString(theme, 0, text, 8)},
        {"GetThemeSysInt", t.GetThemeSysInt(theme, 0, &value)},
        {"EnableThemeDialogTexture", t.EnableThemeDialogTexture(nullptr, 0)},
        {"GetCurrentThemeName", t.GetCurrentThemeName(text, 8, nullptr, 0, nullptr, 0)},
        {"GetThemeDocumentationProperty",
         t.GetThemeDocumentationProperty(L"a", L"b", text, 8)},
        {"DrawThemeParentBackground", t.DrawThemeParentBackground(nullptr, nullptr, &r)},
        {"EnableTheming", t.EnableTheming(1)},
    };
    for (const Status& s : statuses) EXPECT_EQ(s.got, UI_E_FAIL) << s.op;
    // The table compares with the constant's name only, so a change of its value would pass there;
    // this pins it to the number of the Windows E_FAIL.
    EXPECT_EQ(UI_E_FAIL, static_cast<UIhresult>(0x80004005u));
    // Nothing was written through an out-argument.
    EXPECT_EQ(out, untouched);
    // Several calls were given the same value and text, so one check covers them all, but a
    // failure here does not tell which call wrote.
    EXPECT_EQ(colour, 0x123456u);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(std::wstring(text), L"keep");

    // These return their answer directly, so 0 stands for "no" or "none" and there is no status to
    // look at. GetThemeAppProperties is cast to fit the int member, as braces do not allow a
    // narrowing conversion.
    struct Flag {
        const char* op;
        int got;
    } const flags[] = {
        {"IsThemePartDefined", t.IsThemePartDefined(theme, 1, 1)},
        {"IsThemeBackgroundPartiallyTransparent", t.IsThemeBackgroundPartiallyTransparent(theme, 1, 1)},
        {"GetThemeSysBool", t.GetThemeSysBool(theme, 0)},
        {"IsThemeActive", t.IsThemeActive()},
        {"IsAppThemed", t.IsAppThemed()},
        {"IsThemeDialogTextureEnabled", t.IsThemeDialogTextureEnabled(nullptr)},
        {"GetThemeSysSize", t.GetThemeSysSize(theme, 0)},
        {"GetThemeAppProperties", static_cast<int>(t.GetThemeAppProperties())},
    };
    for (const Flag& f : flags) EXPECT_EQ(f.got, 0) << f.op;

    // An operation that returns a handle has no room for an error code; null is its answer.
    EXPECT_EQ(t.OpenThemeData(nullptr, L"Button"), nullptr);
    EXPECT_EQ(t.GetWindowTheme(nullptr), nullptr);
    EXPECT_EQ(t.GetThemeSysColorBrush(theme, 0), nullptr);
    // White, not black.
    EXPECT_EQ(t.GetThemeSysColor(theme, 0), 0xFFFFFFu);
    // Without a provider the flags are not remembered: 3 is set and 0 is read back.
    t.SetThemeAppProperties(3);
    EXPECT_EQ(t.GetThemeAppProperties(), 0u);
}

// It lies outside the test so that a lambda without captures can count in it.
int g_theme_calls = 0;

// The provider fills four entries. The test checks that calls to three of them reach it, and that
// the entries left unset fall back one by one, not the library as a whole.
TEST_F(ThemeFallback, AProviderAnswersForTheOperationsItHasOnly) {
    // Being static, it can be named in a lambda without a capture, and its address is a handle the
    // test can recognise.
    static int handle = 0;
    UIthemeProvider p;
    // The comma counts the call and then returns 1; the answer is the same each time, so only the
    // counter shows how often the provider was asked.
    p.IsAppThemed = [] { return ++g_theme_calls, 1; };
    p.IsThemeActive = [] { return 1; };
    // The return type is spelled out because &handle alone would make the lambda return int*.
    p.OpenThemeData = [](QWidget*, const wchar_t*) -> UIhtheme { return &handle; };
    p.GetThemeBackgroundContentRect = [](UIhtheme, QPainter*, int, int, const QRect* b,
                                         QRect* c) {
        *c = b->adjusted(3, 3, -3, -3);
        return UI_S_OK;
    };
    ThemeLibrary& t = ThemeLibrary::instance();
    t.setProvider(&p);
    ASSERT_TRUE(t.loaded());
    // The count starts after setProvider and loaded, so whatever they may have asked is left out
    // and only the two calls below count.
    g_theme_calls = 0;
    EXPECT_EQ(t.IsAppThemed(), 1);
    EXPECT_EQ(t.IsAppThemed(), 1);
    // Asked again on every call.
    EXPECT_EQ(g_theme_calls, 2);
    EXPECT_EQ(t.OpenThemeData(nullptr, L"Button"), &handle);
    QRect b(0, 0, 20, 10), c;
    EXPECT_EQ(t.GetThemeBackgroundContentRect(&handle, nullptr, 1, 1, &b, &c), UI_S_OK);
    // The provider takes 3 off each side of 20 x 10: the corner moves to (3, 3), the width is 20 -
    // 6 = 14 and the height 10 - 6 = 4.
    EXPECT_EQ(c, QRect(3, 3, 14, 4));
    // Operations the provider lacks keep their fixed answers.
    EXPECT_EQ(t.CloseThemeData(&handle), UI_E_FAIL);
    EXPECT_EQ(t.IsThemeBackgroundPartiallyTransparent(&handle, 1, 1), 0);
    // A value other than 0 shows that the failing call leaves the colour alone even with a
    // provider installed.
    UIcolorref colour = 5;
    EXPECT_EQ(t.GetThemeColor(&handle, 1, 1, UI_TMT_TEXTCOLOR, &colour), UI_E_FAIL);
    EXPECT_EQ(colour, 5u);
    EXPECT_EQ(t.GetThemeSysColor(&handle, 0), 0xFFFFFFu);
}

}  // namespace
