/*
 * Stands between drawing code and an optional table of theme functions. Operations that a provider
 * can offer are forwarded through KT_THEME_CALL, which checks both the table and the single entry
 * before calling; the rest are fixed answers that ignore their arguments. The only state is the
 * provider pointer, read afresh on each call, so setProvider takes effect from the next call on.
 * Theme handles are passed through unchecked, so a handle should be closed before the provider
 * that opened it is replaced.
 */
#include "src/ui/ui_theme.h"

// Calls the provider's operation when there is one, else answers the fixed result.
#define KT_THEME_CALL(op, fallback, ...)                                  \
    do {                                                                  \
        if (module_ && module_->op) return module_->op(__VA_ARGS__);      \
        return fallback;                                                  \
    } while (0)

// The object is built on first use, and the language makes that first construction thread-safe.
// Later calls to setProvider are not synchronised with running operations.
ThemeLibrary& ThemeLibrary::instance() {
    static ThemeLibrary library;
    return library;
}

// A null result may mean no provider, a provider without this entry, or a provider that declined,
// and the caller cannot tell which.
UIhtheme ThemeLibrary::OpenThemeData(QWidget* window, const wchar_t* classList) const {
    KT_THEME_CALL(OpenThemeData, nullptr, window, classList);
}
// The handle goes to whichever provider is installed now, not necessarily the one that opened it.
UIhresult ThemeLibrary::CloseThemeData(UIhtheme theme) const {
    KT_THEME_CALL(CloseThemeData, UI_E_FAIL, theme);
}
// Having a provider does not mean it can draw: a table that sets only OpenThemeData yields a
// handle, yet this call still returns UI_E_FAIL. Callers therefore need to check each status.
UIhresult ThemeLibrary::DrawThemeBackground(UIhtheme theme, QPainter* dc, int part, int state,
                                            const QRect* rect, const QRect* clip) const {
    KT_THEME_CALL(DrawThemeBackground, UI_E_FAIL, theme, dc, part, state, rect, clip);
}
// content is filled by the provider alone, so after a failure it holds whatever the caller put
// there.
UIhresult ThemeLibrary::GetThemeBackgroundContentRect(UIhtheme theme, QPainter* dc, int part,
                                                      int state, const QRect* bounds,
                                                      QRect* content) const {
    KT_THEME_CALL(GetThemeBackgroundContentRect, UI_E_FAIL, theme, dc, part, state, bounds,
                  content);
}
// The fallback 0 reads as "opaque", the same answer a provider gives for a part that hides what
// lies behind it.
int ThemeLibrary::IsThemeBackgroundPartiallyTransparent(UIhtheme theme, int part,
                                                        int state) const {
    KT_THEME_CALL(IsThemeBackgroundPartiallyTransparent, 0, theme, part, state);
}
// A caller that wants a default colour has to set it beforehand or test the status, since the
// fallback leaves color alone.
UIhresult ThemeLibrary::GetThemeColor(UIhtheme theme, int part, int state, int prop,
                                      UIcolorref* color) const {
    KT_THEME_CALL(GetThemeColor, UI_E_FAIL, theme, part, state, prop, color);
}
UIhresult ThemeLibrary::DrawThemeParentBackground(QWidget* window, QPainter* dc,
                                                  const QRect* rect) const {
    KT_THEME_CALL(DrawThemeParentBackground, UI_E_FAIL, window, dc, rect);
}
// With no arguments after the fallback, the macro calls the provider's function with an empty
// list. The answer is independent of loaded(), which reports only that a table is installed.
int ThemeLibrary::IsThemeActive() const { KT_THEME_CALL(IsThemeActive, 0); }
int ThemeLibrary::IsAppThemed() const { KT_THEME_CALL(IsAppThemed, 0); }

#undef KT_THEME_CALL

// The operations no provider offers: nothing in the layer draws with them, so they always give
// the result of having no provider.

UIhresult ThemeLibrary::DrawThemeText(UIhtheme, QPainter*, int, int, const wchar_t*, int, uint32_t,
                                      uint32_t, const QRect*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeBackgroundExtent(UIhtheme, QPainter*, int, int, const QRect*,
                                                 QRect*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemePartSize(UIhtheme, QPainter*, int, int, const QRect*, int,
                                         void*) const {
    return UI_E_FAIL;
}
// The extent is left as it was, so text has to be measured by other means.
UIhresult ThemeLibrary::GetThemeTextExtent(UIhtheme, QPainter*, int, int, const wchar_t*, int,
                                           uint32_t, const QRect*, QRect*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeTextMetrics(UIhtheme, QPainter*, int, int, void*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeBackgroundRegion(UIhtheme, QPainter*, int, int, const QRect*,
                                                 void**) const {
    return UI_E_FAIL;
}
// The hit code is not written either, so it means nothing after this call.
UIhresult ThemeLibrary::HitTestThemeBackground(UIhtheme, QPainter*, int, int, uint32_t,
                                               const QRect*, void*, int, int, uint16_t*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::DrawThemeEdge(UIhtheme, QPainter*, int, int, const QRect*, unsigned,
                                      unsigned, QRect*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::DrawThemeIcon(UIhtheme, QPainter*, int, int, const QRect*, void*,
                                      int) const {
    return UI_E_FAIL;
}
// Here 0 means false. In the functions returning UIhresult the same 0 would be UI_S_OK and claim
// success, which is why the two groups answer differently.
int ThemeLibrary::IsThemePartDefined(UIhtheme, int, int) const { return 0; }
UIhresult ThemeLibrary::GetThemeMetric(UIhtheme, QPainter*, int, int, int, int*) const {
    return UI_E_FAIL;
}
// The buffer is not even terminated, so it must not be read as a string after the failure.
UIhresult ThemeLibrary::GetThemeString(UIhtheme, int, int, int, wchar_t*, int) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeBool(UIhtheme, int, int, int, int*) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemeInt(UIhtheme, int, int, int, int*) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemeEnumValue(UIhtheme, int, int, int, int*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemePosition(UIhtheme, int, int, int, void*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeFont(UIhtheme, QPainter*, int, int, int, void*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeRect(UIhtheme, int, int, int, QRect*) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemeMargins(UIhtheme, QPainter*, int, int, int, const QRect*,
                                        void*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeIntList(UIhtheme, int, int, int, void*) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemePropertyOrigin(UIhtheme, int, int, int, int*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::SetWindowTheme(QWidget*, const wchar_t*, const wchar_t*) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeFilename(UIhtheme, int, int, int, wchar_t*, int) const {
    return UI_E_FAIL;
}
// White has the same value whether read as 0x00bbggrr or as red first. This result carries no
// status, so it cannot be told apart from a real white.
UIcolorref ThemeLibrary::GetThemeSysColor(UIhtheme, int) const { return 0xFFFFFFu; }
// Callers get no brush to use or release.
void* ThemeLibrary::GetThemeSysColorBrush(UIhtheme, int) const { return nullptr; }
int ThemeLibrary::GetThemeSysBool(UIhtheme, int) const { return 0; }
int ThemeLibrary::GetThemeSysSize(UIhtheme, int) const { return 0; }
UIhresult ThemeLibrary::GetThemeSysFont(UIhtheme, int, void*) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemeSysString(UIhtheme, int, wchar_t*, int) const { return UI_E_FAIL; }
UIhresult ThemeLibrary::GetThemeSysInt(UIhtheme, int, int*) const { return UI_E_FAIL; }
// Stays null even for a window whose theme was opened through OpenThemeData, because no link
// between window and handle is recorded here.
UIhtheme ThemeLibrary::GetWindowTheme(QWidget*) const { return nullptr; }
UIhresult ThemeLibrary::EnableThemeDialogTexture(QWidget*, uint32_t) const { return UI_E_FAIL; }
int ThemeLibrary::IsThemeDialogTextureEnabled(QWidget*) const { return 0; }
uint32_t ThemeLibrary::GetThemeAppProperties() const { return 0; }
// The flags are dropped, so GetThemeAppProperties still answers 0 afterwards.
void ThemeLibrary::SetThemeAppProperties(uint32_t) const {}
UIhresult ThemeLibrary::GetCurrentThemeName(wchar_t*, int, wchar_t*, int, wchar_t*, int) const {
    return UI_E_FAIL;
}
UIhresult ThemeLibrary::GetThemeDocumentationProperty(const wchar_t*, const wchar_t*, wchar_t*,
                                                      int) const {
    return UI_E_FAIL;
}
// Neither value of the argument changes anything; whether theming is in effect depends on the
// installed provider alone.
UIhresult ThemeLibrary::EnableTheming(int) const { return UI_E_FAIL; }
