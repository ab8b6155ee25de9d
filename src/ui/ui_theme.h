// The visual-styles library of the owner-drawn buttons, reached through one process-wide object.
//
// The buttons draw a themed face when a visual-styles provider is present and fall back to the
// classic face when it is not. Callers never test for the provider: every operation answers a
// fixed "not themed / failed" result when there is none (or when the provider lacks that one
// operation), and no out-argument is written then:
//
//   operations returning a status (Close..., Draw..., HitTest..., the Get... that fill an
//   out-argument, GetThemeSysFont/String/Int, SetWindowTheme, EnableThemeDialogTexture,
//   GetCurrentThemeName, GetThemeDocumentationProperty, EnableTheming)   UI_E_FAIL
//   IsThemePartDefined, IsThemeBackgroundPartiallyTransparent, GetThemeSysBool,
//   IsThemeActive, IsAppThemed, IsThemeDialogTextureEnabled                0 (false)
//   OpenThemeData, GetWindowTheme                                          null theme
//   GetThemeSysColorBrush                                                  null brush
//   GetThemeSysColor                                                       0xFFFFFF (white)
//   GetThemeSysSize, GetThemeAppProperties                                 0
//   SetThemeAppProperties                                                  nothing happens
//
// There is no such provider on this platform: nothing is loaded by name, and the provider slot
// stays empty unless a caller installs one (a provider that draws through the toolkit's style,
// or a test's). A missing provider is not an error and is reported to no one.
//
// Arguments follow the styles library's functions in order; window, device context, rectangle
// and colour handles are the toolkit's (QWidget*, QPainter*, QRect, 0x00bbggrr). Structures the
// layer never reads are passed as untyped pointers.
#pragma once

#include <cstdint>

class QPainter;
class QRect;
class QWidget;

using UIhtheme = void*;
using UIhresult = int32_t;
using UIcolorref = uint32_t;
constexpr UIhresult UI_S_OK = 0;
constexpr UIhresult UI_E_FAIL = static_cast<UIhresult>(0x80004005u);

// Parts and states of the push-button class "Button" that the buttons use.
enum : int { UI_BP_PUSHBUTTON = 1 };
enum : int {
    UI_PBS_NORMAL = 1,
    UI_PBS_HOT = 2,
    UI_PBS_PRESSED = 3,
    UI_PBS_DISABLED = 4,
    UI_PBS_DEFAULTED = 5,
};
// The property id of a part's text colour.
enum : int { UI_TMT_TEXTCOLOR = 3803 };

// A provider: the operations it has (null: the operation answers its fixed result). Only the
// operations the buttons use can be provided.
struct UIthemeProvider {
    int (*IsAppThemed)() = nullptr;
    int (*IsThemeActive)() = nullptr;
    UIhtheme (*OpenThemeData)(QWidget* window, const wchar_t* classList) = nullptr;
    UIhresult (*CloseThemeData)(UIhtheme theme) = nullptr;
    UIhresult (*DrawThemeBackground)(UIhtheme theme, QPainter* dc, int part, int state,
                                     const QRect* rect, const QRect* clip) = nullptr;
    UIhresult (*GetThemeBackgroundContentRect)(UIhtheme theme, QPainter* dc, int part, int state,
                                               const QRect* bounds, QRect* content) = nullptr;
    int (*IsThemeBackgroundPartiallyTransparent)(UIhtheme theme, int part, int state) = nullptr;
    UIhresult (*DrawThemeParentBackground)(QWidget* window, QPainter* dc,
                                           const QRect* rect) = nullptr;
    UIhresult (*GetThemeColor)(UIhtheme theme, int part, int state, int prop,
                               UIcolorref* color) = nullptr;
};

class ThemeLibrary {
  public:
    // The process's one instance.
    static ThemeLibrary& instance();

    // Whether a provider is installed.
    bool loaded() const { return module_ != nullptr; }
    // Installs a provider (null: none). The provider must outlive its use.
    void setProvider(const UIthemeProvider* provider) { module_ = provider; }

    UIhtheme OpenThemeData(QWidget* window, const wchar_t* classList) const;
    UIhresult CloseThemeData(UIhtheme theme) const;
    UIhresult DrawThemeBackground(UIhtheme theme, QPainter* dc, int part, int state,
                                  const QRect* rect, const QRect* clip) const;
    UIhresult DrawThemeText(UIhtheme theme, QPainter* dc, int part, int state, const wchar_t* text,
                            int count, uint32_t flags, uint32_t flags2, const QRect* rect) const;
    UIhresult GetThemeBackgroundContentRect(UIhtheme theme, QPainter* dc, int part, int state,
                                            const QRect* bounds, QRect* content) const;
    UIhresult GetThemeBackgroundExtent(UIhtheme theme, QPainter* dc, int part, int state,
                                       const QRect* content, QRect* extent) const;
    UIhresult GetThemePartSize(UIhtheme theme, QPainter* dc, int part, int state, const QRect* rect,
                               int sizeType, void* size) const;
    UIhresult GetThemeTextExtent(UIhtheme theme, QPainter* dc, int part, int state,
                                 const wchar_t* text, int count, uint32_t flags,
                                 const QRect* bounds, QRect* extent) const;
    UIhresult GetThemeTextMetrics(UIhtheme theme, QPainter* dc, int part, int state,
                                  void* metrics) const;
    UIhresult GetThemeBackgroundRegion(UIhtheme theme, QPainter* dc, int part, int state,
                                       const QRect* rect, void** region) const;
    UIhresult HitTestThemeBackground(UIhtheme theme, QPainter* dc, int part, int state,
                                     uint32_t options, const QRect* rect, void* region, int x,
                                     int y, uint16_t* hitCode) const;
    UIhresult DrawThemeEdge(UIhtheme theme, QPainter* dc, int part, int state, const QRect* dest,
                            unsigned edge, unsigned flags, QRect* content) const;
    UIhresult DrawThemeIcon(UIhtheme theme, QPainter* dc, int part, int state, const QRect* rect,
                            void* imageList, int image) const;
    int IsThemePartDefined(UIhtheme theme, int part, int state) const;
    int IsThemeBackgroundPartiallyTransparent(UIhtheme theme, int part, int state) const;
    UIhresult GetThemeColor(UIhtheme theme, int part, int state, int prop, UIcolorref* color) const;
    UIhresult GetThemeMetric(UIhtheme theme, QPainter* dc, int part, int state, int prop,
                             int* value) const;
    UIhresult GetThemeString(UIhtheme theme, int part, int state, int prop, wchar_t* buffer,
                             int size) const;
    UIhresult GetThemeBool(UIhtheme theme, int part, int state, int prop, int* value) const;
    UIhresult GetThemeInt(UIhtheme theme, int part, int state, int prop, int* value) const;
    UIhresult GetThemeEnumValue(UIhtheme theme, int part, int state, int prop, int* value) const;
    UIhresult GetThemePosition(UIhtheme theme, int part, int state, int prop, void* point) const;
    UIhresult GetThemeFont(UIhtheme theme, QPainter* dc, int part, int state, int prop,
                           void* font) const;
    UIhresult GetThemeRect(UIhtheme theme, int part, int state, int prop, QRect* rect) const;
    UIhresult GetThemeMargins(UIhtheme theme, QPainter* dc, int part, int state, int prop,
                              const QRect* rect, void* margins) const;
    UIhresult GetThemeIntList(UIhtheme theme, int part, int state, int prop, void* list) const;
    UIhresult GetThemePropertyOrigin(UIhtheme theme, int part, int state, int prop,
                                     int* origin) const;
    UIhresult SetWindowTheme(QWidget* window, const wchar_t* appName, const wchar_t* idList) const;
    UIhresult GetThemeFilename(UIhtheme theme, int part, int state, int prop, wchar_t* buffer,
                               int size) const;
    UIcolorref GetThemeSysColor(UIhtheme theme, int colorId) const;
    void* GetThemeSysColorBrush(UIhtheme theme, int colorId) const;
    int GetThemeSysBool(UIhtheme theme, int boolId) const;
    int GetThemeSysSize(UIhtheme theme, int sizeId) const;
    UIhresult GetThemeSysFont(UIhtheme theme, int fontId, void* font) const;
    UIhresult GetThemeSysString(UIhtheme theme, int stringId, wchar_t* buffer, int size) const;
    UIhresult GetThemeSysInt(UIhtheme theme, int intId, int* value) const;
    int IsThemeActive() const;
    int IsAppThemed() const;
    UIhtheme GetWindowTheme(QWidget* window) const;
    UIhresult EnableThemeDialogTexture(QWidget* window, uint32_t flags) const;
    int IsThemeDialogTextureEnabled(QWidget* window) const;
    uint32_t GetThemeAppProperties() const;
    void SetThemeAppProperties(uint32_t flags) const;
    UIhresult GetCurrentThemeName(wchar_t* themeName, int themeSize, wchar_t* colorName,
                                  int colorSize, wchar_t* sizeName, int sizeSize) const;
    UIhresult GetThemeDocumentationProperty(const wchar_t* themeName, const wchar_t* propertyName,
                                            wchar_t* value, int size) const;
    UIhresult DrawThemeParentBackground(QWidget* window, QPainter* dc, const QRect* rect) const;
    UIhresult EnableTheming(int enable) const;

  private:
    ThemeLibrary() = default;
    const UIthemeProvider* module_ = nullptr;
};
